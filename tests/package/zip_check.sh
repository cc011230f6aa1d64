#!/usr/bin/env bash
# zip_check.sh ZIP: the Windows zip holds exactly xbtf-patch.exe and
# README.txt, the program is byte for byte the one scripts/windows-build
# makes, and the read-me names the version and comes German first.
set -uo pipefail
zip=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
ok() { echo "ok: $*"; }

unzip -l "$zip"
names=$(unzip -Z1 "$zip" | sort)
if [ "$names" != "$(printf 'README.txt\nxbtf-patch.exe')" ]; then
  fault "the zip holds: $(echo $names)"
else
  ok "the zip holds exactly README.txt and xbtf-patch.exe"
fi

exe=$("$root/scripts/windows-build" | tail -n 1)
if [ ! -f "$exe" ]; then
  fault "scripts/windows-build did not end with the program's path ('$exe')"
elif cmp -s <(unzip -p "$zip" xbtf-patch.exe) "$exe"; then
  ok "xbtf-patch.exe is the one scripts/windows-build makes ($exe)"
else
  fault "xbtf-patch.exe in the zip differs from $exe"
fi

version=$(sed -n 's/^xbtf-patch-\(.*\)-windows-x64\.zip$/\1/p' <<<"$(basename "$zip")")
readme=$(unzip -p "$zip" README.txt | tr -d '\r')
head -n1 <<<"$readme" | grep -qF "X-BTF Patch $version" || fault "the read-me does not name version $version"
deutsch=$(grep -n '^Deutsch$' <<<"$readme" | cut -d: -f1)
english=$(grep -n '^English$' <<<"$readme" | cut -d: -f1)
if [ -n "$deutsch" ] && [ -n "$english" ] && [ "$deutsch" -lt "$english" ]; then
  ok "the read-me names version $version, German first, then English"
else
  fault "the read-me is not German first, then English"
fi
grep -q 'X0.SAV' <<<"$readme" && grep -qi 'wine' <<<"$readme" || fault "the read-me lacks X0.SAV or Wine"

echo "zip_check: $faults fault(s)"
[ "$faults" -eq 0 ]
