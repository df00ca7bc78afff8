#!/usr/bin/env bash
# The Windows zip holds what a clean Windows needs and nothing else: both
# programs, every DLL they import that Windows lacks (none: they are static),
# the font, the README and the licences.
# Usage: zip_test.sh ZIP
set -euo pipefail
zip=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected="ferundo/
ferundo/DejaVuSans-Bold.ttf
ferundo/LICENSE.txt
ferundo/README.txt
ferundo/ferundo-replay.exe
ferundo/ferundo.exe
ferundo/licences/
ferundo/licences/DejaVu-fonts.txt
ferundo/licences/SDL2.txt
ferundo/licences/SDL2_ttf.txt
ferundo/licences/freetype.txt
ferundo/licences/gcc-runtime.txt
ferundo/licences/mingw-w64-runtime.txt
ferundo/licences/zlib.txt"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort)
[[ $listed == "$expected" ]] || fail "the zip holds:"$'\n'"$listed"
unzip -q "$zip" -d "$scratch"
dir=$scratch/ferundo

# DLLs every 64-bit Windows 10 and 11 has in System32.
system="advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll
user32.dll version.dll winmm.dll dinput8.dll hid.dll cfgmgr32.dll ws2_32.dll"
bundled=$(cd "$dir" && ls | grep -i '\.dll$' || true)
for program in ferundo.exe ferundo-replay.exe; do
    header=$(x86_64-w64-mingw32-objdump -p "$dir/$program")
    grep -q 'file format pei-x86-64' <<<"$header" || fail "$program is not a 64-bit Windows program"
    for dll in $(awk '/DLL Name:/ { print tolower($3) }' <<<"$header"); do
        grep -qiw -- "$dll" <<<"$system $bundled" || fail "$program imports $dll, which is neither Windows' nor in the zip"
    done
    grep -q 'DLL Name:' <<<"$header" || fail "$program imports nothing"
done
grep -qP '^Subsystem\s+00000002' <<<"$(x86_64-w64-mingw32-objdump -p "$dir/ferundo.exe")" ||
    fail "ferundo.exe is not a window (GUI) program"
grep -qP '^Subsystem\s+00000003' <<<"$(x86_64-w64-mingw32-objdump -p "$dir/ferundo-replay.exe")" ||
    fail "ferundo-replay.exe is not a console program"

cmp -s "$dir/DejaVuSans-Bold.ttf" /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf || fail "the font is not DejaVu Sans Bold"
grep -q 'tested under Wine, not on' "$dir/README.txt" || fail "README.txt does not say how it was tested"
grep -q $'\r$' "$dir/README.txt" || fail "README.txt has no Windows line ends"
for licence in "$dir"/LICENSE.txt "$dir"/licences/*; do [[ -s $licence ]] || fail "$licence is empty"; done
grep -q 'FreeType Project' "$dir/licences/freetype.txt" || fail "freetype's licence is not FreeType's"
echo "the zip holds both programs, no DLL they need is missing, and the font, README and licences"
