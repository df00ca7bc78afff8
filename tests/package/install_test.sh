#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package into a scratch
# folder, and checks both as Debian's own tools do; nothing is installed
# system-wide.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=io.github.ferundo.ferundo
files=(games/ferundo games/ferundo-replay share/applications/$id.desktop share/metainfo/$id.metainfo.xml
       share/icons/hicolor/scalable/apps/ferundo.svg share/man/man6/ferundo.6.gz share/man/man6/ferundo-replay.6.gz
       share/doc/ferundo/copyright share/doc/ferundo/changelog.gz)
# The board, where the build has it: its manual page, its systemd unit, and
# the page it serves where the build has one.
board=
if [[ -x $build/ferundo-board ]]; then
    board=yes
    files+=(games/ferundo-board share/man/man1/ferundo-board.1.gz lib/systemd/system/ferundo-board.service)
    page=$(sed -n 's/^FERUNDO_WEB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
    [[ -n $page && -f $page/index.html ]] && files+=(share/ferundo/web/index.html share/ferundo/web/ferundo.wasm)
fi

prefix="$scratch/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "${files[@]}"; do
    [[ -f "$prefix/$file" ]] || fail "cmake --install left out $file"
done
[[ -z $board || -f "$prefix/etc/default/ferundo-board" ]] || fail "cmake --install left out <prefix>/etc/default/ferundo-board"
[[ -x "$prefix/games/ferundo" && -x "$prefix/games/ferundo-replay" ]] || fail "the programs are not executable"
desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -qx 'Name=Ферундо' "$desktop" || fail "the desktop entry's name"
grep -q '^Categories=.*Game;' "$desktop" || fail "the desktop entry's category"
# The entry's Exec finds the game wherever it was installed.
grep -qxF "Exec=$prefix/games/ferundo" "$desktop" || fail "Exec does not name the installed game: $(grep ^Exec "$desktop")"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.txt" 2>&1 ||
    fail "appstreamcli: $(cat "$scratch/appstream.txt")"
grep -q '^[EWIP]:' "$scratch/appstream.txt" && fail "appstreamcli: $(cat "$scratch/appstream.txt")"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not launch the desktop entry"
pages=(man6/ferundo.6 man6/ferundo-replay.6)
[[ -n $board ]] && pages+=(man1/ferundo-board.1)
for page in "${pages[@]}"; do
    text=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/$page.gz" 2>"$scratch/man.txt") ||
        fail "man -l $page: $(cat "$scratch/man.txt")"
    [[ -s "$scratch/man.txt" ]] && fail "man -l $page warns: $(cat "$scratch/man.txt")"
    grep -q "EXIT STATUS" <<<"$text" || fail "$page has no EXIT STATUS"
done
gzip -cd "$prefix/share/doc/ferundo/changelog.gz" >"$scratch/changelog"
version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) || fail "the changelog does not parse"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null) || fail "cpack could not build the package"
deb=$(ls "$scratch"/package/ferundo_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in "${files[@]}"; do
    grep -qx "./usr/$file" <<<"$contents" || fail "the package lacks /usr/$file"
done
dpkg-deb -x "$deb" "$scratch/root"
grep -qx 'Exec=/usr/games/ferundo' "$scratch/root/usr/share/applications/$id.desktop" || fail "the package's Exec"
if [[ -n $board ]]; then
    # The unit runs the board as a user of its own, on 127.0.0.1 only, and nothing enables it.
    unit="$scratch/root/usr/lib/systemd/system/ferundo-board.service"
    # Its options come from /etc/default/ferundo-board, a conffile, and on 127.0.0.1 unless changed there.
    for line in DynamicUser=yes StateDirectory=ferundo 'EnvironmentFile=-/etc/default/ferundo-board' \
        'ExecStart=/usr/games/ferundo-board $FERUNDO_BOARD_OPTIONS'; do
        grep -qxF "$line" "$unit" || fail "the unit lacks $line"
    done
    grep -qxF 'FERUNDO_BOARD_OPTIONS="--listen 127.0.0.1:8080"' "$scratch/root/etc/default/ferundo-board" ||
        fail "the package's /etc/default/ferundo-board"
    dpkg-deb -e "$deb" "$scratch/control"
    grep -qx /etc/default/ferundo-board "$scratch/control/conffiles" || fail "/etc/default/ferundo-board is no conffile"
    [[ -e $scratch/control/postinst ]] && fail "the package has a postinst: the unit must not be enabled on install"
    grep -q '\.wants/' <<<"$contents" && fail "the package enables a unit"
fi
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the changelog's latest version is not the package's"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libfontconfig1 libstdc++6 fonts-dejavu-core; do
    grep -q "\b$dependency\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *libdecor-0-plugin-1-cairo* ]] || fail "the package does not recommend libdecor's plugin"
lintian --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 || fail "lintian: $(cat "$scratch/lintian.txt")"
grep -q '^[EW]:' "$scratch/lintian.txt" && fail "lintian: $(cat "$scratch/lintian.txt")"
echo "package $(basename "$deb"): lintian and appstreamcli clean; depends on: $depends"
