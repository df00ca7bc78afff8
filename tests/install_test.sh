#!/usr/bin/env bash
# Installs into a scratch prefix and builds the Debian package into a scratch
# folder; nothing is installed system-wide.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for file in bin/ferundo share/applications/ferundo.desktop share/icons/hicolor/scalable/apps/ferundo.svg; do
    [[ -f "$scratch/prefix/$file" ]] || fail "cmake --install left out $file"
done
[[ -x "$scratch/prefix/bin/ferundo" ]] || fail "bin/ferundo is not executable"
desktop-file-validate "$scratch/prefix/share/applications/ferundo.desktop" || fail "the desktop entry is not valid"
grep -qx 'Name=Ферундо' "$scratch/prefix/share/applications/ferundo.desktop" || fail "the desktop entry's name"
grep -q '^Categories=.*Game;' "$scratch/prefix/share/applications/ferundo.desktop" || fail "the desktop entry's category"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null) || fail "cpack could not build the package"
deb=$(ls "$scratch"/package/ferundo_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/ferundo ./usr/share/applications/ferundo.desktop \
            ./usr/share/icons/hicolor/scalable/apps/ferundo.svg; do
    grep -qx "$file" <<<"$contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libsdl2-2.0-0 libsdl2-ttf-2.0-0 libfontconfig1 libstdc++6 fonts-dejavu-core; do
    grep -q "\b$dependency\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
echo "package $(basename "$deb") depends on: $depends"
