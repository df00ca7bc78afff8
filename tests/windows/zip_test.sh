#!/usr/bin/env bash
# The Windows zip holds what a clean Windows needs and nothing else: both
# programs, every DLL they import that Windows lacks (none: they are static),
# the font, the README and the licences.
# Usage: zip_test.sh ZIP VERSION
set -euo pipefail
zip=$1 version=$2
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

# Each program's icon (16 to 256 px), version and manifest, as Explorer reads them.
for program in ferundo.exe ferundo-replay.exe; do
    grep -qP '^Entry 2 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Resource Directory' <<<"$(x86_64-w64-mingw32-objdump -p "$dir/$program")" ||
        fail "$program has no resources"
    wrestool -x -t 14 -o "$scratch/icon.ico" "$dir/$program" || fail "$program has no icon"
    sizes=$(icotool -l "$scratch/icon.ico" | grep -oP -- '--width=\K[0-9]+' | sort -n | tr '\n' ' ')
    [[ $sizes == "16 20 24 32 40 48 64 128 256 " ]] || fail "$program's icon is $sizes px"
    icotool -x -w 32 -o "$scratch/icon-32.png" "$scratch/icon.ico"
    [[ $(convert "$scratch/icon-32.png" -format '%[pixel:p{16,16}] %[pixel:p{1,1}]' info:) == "srgba(255,255,255,1) srgba(0,0,0,1)" ]] ||
        fail "$program's icon is not the game's field"
    info=$(wrestool -x --raw -t 16 "$dir/$program" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n')
    for value in "ProductName" "Ферундо (Ferundo)" "ProductVersion" "FileVersion" "$version" "FileDescription" \
                 "LegalCopyright" "Copyright (c) 2026 ferundo maintainers" "OriginalFilename" "$program"; do
        grep -qF -- "$value" <<<"$info" || fail "$program's version resource lacks '$value'"
    done
    manifest=$(wrestool -x --raw -t 24 -n 1 "$dir/$program")
    for setting in '>PerMonitorV2</dpiAwareness>' '>true/pm</dpiAware>' '>UTF-8</activeCodePage>' \
                   '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' 'level="asInvoker"'; do
        grep -qF -- "$setting" <<<"$manifest" || fail "$program's manifest lacks $setting"
    done
done

cmp -s "$dir/DejaVuSans-Bold.ttf" /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf || fail "the font is not DejaVu Sans Bold"
grep -q 'tested under Wine, not on' "$dir/README.txt" || fail "README.txt does not say how it was tested"
grep -q $'\r$' "$dir/README.txt" || fail "README.txt has no Windows line ends"
# The player's whole guide: every key and option, the race, and where the files are.
readme=$(tr -d '\r' <"$dir/README.txt" | tr -s ' \n' ' ')
for words in 'A walk left' 'D walk right' 'Space jump' 'R restart' 'T show or hide the timer' \
             'G show or hide the ghost' 'Enter on the start menu' 'F11, Alt+Enter' "a controller's Back, restarts" \
             'South (A on an Xbox pad) jumps' '--level N start on level N' '--keys LIST keys of your own' \
             'ferundo.exe --level 1 --keys left=J' 'becomes the best' '%APPDATA%\Ferundo\settings.ini' \
             '%APPDATA%\Ferundo\bests\level-N.txt' 'level-N.txt.bad' 'shows in a message box' \
             'Keep DejaVuSans-Bold.ttf beside ferundo.exe' 'Drag a script (run.txt), or a best from the bests folder, onto ferundo-replay.exe'; do
    grep -qF -- "$words" <<<"$readme" || fail "README.txt does not say '$words'"
done
! grep -q '@' "$dir/README.txt" || fail "README.txt has a section of the manual page left out"
! LC_ALL=C grep -q $'[^\r]$\\|^$' "$dir/README.txt" || fail "README.txt has lines without a Windows line end"
for licence in "$dir"/LICENSE.txt "$dir"/licences/*; do
    [[ -s $licence ]] || fail "$licence is empty"
    ! LC_ALL=C grep -q $'[^\r]$\\|^$' "$licence" || fail "$licence has lines without a Windows line end"
done
grep -q 'FreeType Project' "$dir/licences/freetype.txt" || fail "freetype's licence is not FreeType's"
echo "the zip holds both programs with their icon, version and manifest, no DLL they need is missing, and the font, README and licences"
