#!/usr/bin/env bash
# The board's systemd unit as systemd itself rates it: `systemd-analyze
# security` on the unit file, offline, scores its exposure at 3.0 or less.
# Skipped (77) where that systemd-analyze cannot run on a file.
set -euo pipefail
unit=$1
limit=${2:-3.0}
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! systemd-analyze security --offline=true "$unit" >"$scratch/out" 2>"$scratch/err"; then
    # Older than systemd 250, or no way to load units here.
    grep -q -e 'unrecognized option' -e 'Unknown command' -e 'Failed to' "$scratch/err" &&
        { echo "SKIP: systemd-analyze security --offline cannot run here: $(head -1 "$scratch/err")"; exit 77; }
    echo "FAIL: systemd-analyze security: $(cat "$scratch/err")" >&2
    exit 1
fi
score=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' "$scratch/out")
[[ -n $score ]] || { echo "FAIL: no overall exposure level in: $(tail -3 "$scratch/out")" >&2; exit 1; }
awk -v score="$score" -v limit="$limit" 'BEGIN { exit !(score <= limit) }' ||
    { echo "FAIL: $(basename "$unit") scores $score, above $limit:" >&2; grep '^✗' "$scratch/out" >&2; exit 1; }
echo "$(basename "$unit"): exposure $score (at most $limit)"
