#!/usr/bin/env bash
# zip_check.sh ZIP: a Windows zip (xbtf-patch-<version>-windows-x64.zip or
# ...-x86.zip) holds exactly xbtf-patch.exe and README.txt, the program is
# byte for byte the one scripts/windows-build makes for that architecture
# and passes exe_check.sh (its format, Windows versions, size and imports
# against packaging/windows-imports.txt), and the read-me names the version,
# comes German first, tells which of the two zips to take and, in both
# languages, says to close the game, how to pass Windows' warning on a
# downloaded program and to start the program as yourself.
set -uo pipefail
zip=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
ok() { echo "ok: $*"; }

arch=$(sed -n 's/^xbtf-patch-.*-windows-\(x64\|x86\)\.zip$/\1/p' <<<"$(basename "$zip")")
[ -n "$arch" ] || { echo "zip_check: $zip is not named xbtf-patch-<version>-windows-x64.zip or -x86.zip"; exit 1; }

unzip -l "$zip"
names=$(unzip -Z1 "$zip" | sort)
if [ "$names" != "$(printf 'README.txt\nxbtf-patch.exe')" ]; then
  fault "the zip holds: ${names//$'\n'/ }"
else
  ok "the zip holds exactly README.txt and xbtf-patch.exe"
fi

exe=$("$root/scripts/windows-build" "$arch" | tail -n 1)
if [ ! -f "$exe" ]; then
  fault "scripts/windows-build $arch did not end with the program's path ('$exe')"
elif cmp -s <(unzip -p "$zip" xbtf-patch.exe) "$exe"; then
  ok "xbtf-patch.exe is the one scripts/windows-build $arch makes ($exe)"
else
  fault "xbtf-patch.exe in the zip differs from $exe"
fi

# The zipped program itself, as a player gets it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
if unzip -q "$zip" xbtf-patch.exe -d "$unpacked"; then
  "$here/exe_check.sh" "$unpacked/xbtf-patch.exe" "$arch" || fault "xbtf-patch.exe ($arch) fails exe_check.sh (above)"
else
  fault "xbtf-patch.exe does not unzip"
fi

version=$(sed -n "s/^xbtf-patch-\\(.*\\)-windows-$arch\\.zip\$/\\1/p" <<<"$(basename "$zip")")
readme=$(unzip -p "$zip" README.txt | tr -d '\r')
[[ $(sed -n 1p <<<"$readme") == *"X-BTF Patch $version"* ]] || fault "the read-me does not name version $version"
deutsch=$(grep -n '^Deutsch$' <<<"$readme" | cut -d: -f1)
english=$(grep -n '^English$' <<<"$readme" | cut -d: -f1)
if [ -n "$deutsch" ] && [ -n "$english" ] && [ "$deutsch" -lt "$english" ]; then
  ok "the read-me names version $version, German first, then English"
else
  fault "the read-me is not German first, then English"
fi
if ! grep -q 'X0.SAV' <<<"$readme" || ! grep -qi 'wine' <<<"$readme"; then fault "the read-me lacks X0.SAV or Wine"; fi
# Which zip to take: both named, in each language.
for language in Deutsch English; do
  part=$(awk -v want="$language" '/^(Deutsch|English)$/ { on = ($0 == want) } on' <<<"$readme")
  if grep -qF "windows-x64.zip" <<<"$part" && grep -qF "windows-x86.zip" <<<"$part" && grep -qF "Windows XP" <<<"$part"; then
    ok "the read-me's $language part names both zips and Windows XP"
  else
    fault "the read-me's $language part does not name both zips (windows-x64.zip, windows-x86.zip) and Windows XP"
  fi
done

# Where a player trips: close the game first, Windows' warning on a
# downloaded program (its texts as Windows words them), start it as yourself.
# Each phrase must stand in its language's part; a line break counts as a
# space, so a phrase may be wrapped.
for language in Deutsch English; do
  if [ "$language" = Deutsch ]; then
    phrases=("Beenden Sie das Spiel" "Der Computer wurde durch Windows geschützt" "Weitere Informationen"
      "Trotzdem ausführen" "Als Administrator ausführen")
  else
    phrases=("Close the game" "Windows protected your PC" "More info" "Run anyway" "Run as administrator")
  fi
  part=$(awk -v want="$language" '/^(Deutsch|English)$/ { on = ($0 == want) } on' <<<"$readme" | tr -s ' \n' '  ')
  missing=()
  for phrase in "${phrases[@]}"; do
    grep -qF -- "$phrase" <<<"$part" || missing+=("\"$phrase\"")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    ok "the read-me's $language part says to close the game, how to pass Windows' warning, and to start it as yourself"
  else
    fault "the read-me's $language part lacks ${missing[*]}"
  fi
done

echo "zip_check: $faults fault(s)"
[ "$faults" -eq 0 ]
