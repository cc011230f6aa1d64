#!/usr/bin/env bash
# Checks the Linux tarball that scripts/package made, unpacked into a
# temporary folder:
#   tarball_check.sh TARBALL [DEB]
# - every entry lies in one folder named as the tarball, owned by 0/0, with
#   mode 0755 (folders, the programs) or 0644;
# - it holds the three programs at its top (the start script xbtf-patch,
#   the launcher xbtf-patch-open, install), bin/xbtf-patch and bin/qt.conf,
#   the Qt libraries and platform plugins of X11 and Wayland, the desktop
#   entry, MIME type, icons, manual page, copyright and changelog; and none
#   of the libraries left to the system (packaging/tarball-libraries.txt);
# - each ELF file has the DT_RPATH of its place (bin: $ORIGIN/../lib, lib:
#   $ORIGIN, plugins/KIND: $ORIGIN/../../lib) and no DT_RUNPATH; each
#   library it names (DT_NEEDED) is in lib/ or one of those left to the
#   system; ldd finds every library it needs, each bundled one in the
#   folder, even with LD_LIBRARY_PATH naming the system's library folder;
# - the symbol floor, packaging/linux-floor.txt (symbol_floor.py);
# - with DEB: bin/xbtf-patch holds the code and data of the package's
#   program (.text, .rodata, .data), and the launcher is the package's.
# Prints each fault; exits 1 when there was one.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tarball=$1 deb=${2:-}
faults=0
fault() { echo "tarball_check: $*"; faults=$((faults + 1)); }

name=$(basename "$tarball" .tar.gz)
case $name in
  xbtf-patch-*-linux-x86_64) ;;
  *) fault "$tarball is not named xbtf-patch-<version>-linux-x86_64.tar.gz" ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
listing=$work/listing
tar -tvzf "$tarball" >"$listing" || { echo "tarball_check: cannot read $tarball"; exit 1; }

# Owners, modes, one folder.
while read -r mode owner _ _ _ path _; do
  case $path in "$name" | "$name/" | "$name/"*) ;; *) fault "$path lies outside $name/" ;; esac
  [ "$owner" = 0/0 ] || fault "$path is owned by $owner"
  case $mode in drwxr-xr-x | -rwxr-xr-x | -rw-r--r-- | lrwxrwxrwx) ;; *) fault "$path has mode $mode" ;; esac
done <"$listing"

tar -xzf "$tarball" -C "$work" || { echo "tarball_check: cannot unpack $tarball"; exit 1; }
top=$work/$name
for program in xbtf-patch xbtf-patch-open install bin/xbtf-patch; do
  if [ ! -f "$top/$program" ] || [ ! -x "$top/$program" ]; then fault "no program $program"; fi
done
for file in bin/qt.conf \
  lib/libQt6Core.so.6 lib/libQt6Gui.so.6 lib/libQt6Widgets.so.6 lib/libQt6DBus.so.6 \
  lib/libQt6XcbQpa.so.6 lib/libQt6WaylandClient.so.6 \
  plugins/platforms/libqxcb.so plugins/platforms/libqwayland-generic.so \
  plugins/wayland-shell-integration/libxdg-shell.so \
  share/applications/xbtf-patch.desktop share/mime/packages/xbtf-patch.xml \
  share/icons/hicolor/48x48/apps/xbtf-patch.png share/icons/hicolor/scalable/apps/xbtf-patch.svg \
  share/man/man1/xbtf-patch.1.gz share/doc/xbtf-patch/copyright share/doc/xbtf-patch/changelog.gz; do
  [ -f "$top/$file" ] || fault "no $file"
done
ls "$top"/lib/libicuuc.so.* >/dev/null 2>&1 || fault "no ICU (lib/libicuuc.so.*)"
# The libraries left to the system: the "left-out" lines of
# packaging/tarball-libraries.txt, which tarball.cmake reads too.
left_out_re=$(sed -n 's/^left-out //p' "$root/packaging/tarball-libraries.txt" | paste -sd '|')
[ -n "$left_out_re" ] || fault "packaging/tarball-libraries.txt names no left-out library"
left_out() { grep -Eq -- "$left_out_re" <<<"$1"; }
for lib in "$top"/lib/*; do
  if left_out "${lib##*/}"; then fault "lib/${lib##*/} is the system's: left out on purpose"; fi
done

# DT_RPATH, no DT_RUNPATH; ldd with LD_LIBRARY_PATH naming the system's
# libraries.
system_libs=$(qtpaths6 --query QT_INSTALL_LIBS)
elf_count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_count=$((elf_count + 1))
  relative=${file#"$top"/}
  # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
  case $relative in
    bin/*) want='$ORIGIN/../lib' ;;
    lib/*) want='$ORIGIN' ;;
    plugins/*/*) want='$ORIGIN/../../lib' ;;
    *) fault "ELF file $relative outside bin/, lib/ and plugins/"; continue ;;
  esac
  dynamic=$(readelf -d "$file")
  grep -q 'RUNPATH' <<<"$dynamic" && fault "$relative has a DT_RUNPATH, which LD_LIBRARY_PATH overrides"
  rpath=$(sed -n 's/.*(RPATH).*Library rpath: \[\(.*\)\]$/\1/p' <<<"$dynamic")
  [ "$rpath" = "$want" ] || fault "$relative has DT_RPATH '$rpath', not '$want'"
  while read -r needed; do
    if [ ! -e "$top/lib/$needed" ] && ! left_out "$needed"; then
      fault "$relative needs $needed, which is neither in lib/ nor left to the system"
    fi
  done < <(sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p' <<<"$dynamic")
  found=$(LD_LIBRARY_PATH=$system_libs ldd "$file" 2>&1) || fault "ldd fails on $relative: $found"
  # Each bundled library that ldd names, and the file it found (one
  # realpath for all of them).
  sonames=() paths=()
  while read -r soname _ path _; do
    if [ "$path" = not ]; then fault "$relative: $soname not found"; continue; fi
    if [ -e "$top/lib/$soname" ]; then sonames+=("$soname") paths+=("$path"); fi
  done < <(grep ' => ' <<<"$found")
  [ ${#paths[@]} -gt 0 ] || continue
  mapfile -t real < <(realpath -e -- "${paths[@]}")
  for i in "${!sonames[@]}"; do
    if [ "${real[$i]:-}" != "$top/lib/${sonames[$i]}" ]; then
      fault "$relative: the bundled ${sonames[$i]} is taken from ${paths[$i]}"
    fi
  done
done < <(find "$top" -type f -print0)
[ "$elf_count" -gt 0 ] || fault "no ELF file"

python3 "$here/symbol_floor.py" "$root/packaging/linux-floor.txt" "$top" || fault "the symbol floor"

if [ -n "$deb" ]; then
  mkdir -p "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  for section in .text .rodata .data; do
    objcopy -O binary --only-section="$section" "$top/bin/xbtf-patch" "$work/tar$section"
    objcopy -O binary --only-section="$section" "$work/deb/usr/bin/xbtf-patch" "$work/deb$section"
    cmp -s "$work/tar$section" "$work/deb$section" || fault "bin/xbtf-patch's $section is not the .deb program's"
  done
  cmp -s "$top/xbtf-patch-open" "$work/deb/usr/bin/xbtf-patch-open" || fault "xbtf-patch-open is not the .deb's"
fi

if [ "$faults" -ne 0 ]; then
  echo "tarball_check: $faults fault(s) in $tarball"
  exit 1
fi
echo "tarball_check: $tarball: $elf_count ELF files, layout, DT_RPATH, ldd and the symbol floor as they should be"
