#!/usr/bin/env bash
# exe_check.sh EXE ARCH [LIST]: checks a release xbtf-patch.exe for the
# Windows it is for, from its headers (objdump -p, -f) alone:
#   ARCH x86  PE32, machine i386, subsystem and OS version at most 5.1
#             (Windows XP), every import in Windows XP SP3;
#   ARCH x64  PE32+, machine x86-64, subsystem and OS version at most 6.0
#             (Windows Vista), every import in Windows Vista;
# both: the window subsystem, at most 1 MiB, and the imports exactly those
# that LIST (default packaging/windows-imports.txt) names for ARCH: an
# import missing from LIST, a line of LIST that names ARCH for a function
# the program does not import, or an import whose first Windows in LIST is
# newer than ARCH allows is a fault, named with the function; the manifest
# (resource 1 of type RT_MANIFEST, read by pe_inspect.py) must hold the
# program's own <assemblyIdentity> directly under <assembly>, without which
# Windows XP refuses it, and the dependency on Common Controls 6.0.0.0,
# through which XP loads the comctl32 that exports the subclass functions by
# name. x86 also: the code of .text (up to the constructor list that GNU ld
# puts after it) holds no MMX, SSE or AVX register and no SSE/SSE2/SSE3
# instruction from the list below (a Pentium Pro has none): the program needs a Pentium Pro, Pentium II or Athlon (CMOV, FCOMI)
# and nothing newer; the first offending instructions are named. Prints one
# line per check; exits 1 when any failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=${1:?usage: exe_check.sh EXE x86|x64 [LIST]}
arch=${2:?usage: exe_check.sh EXE x86|x64 [LIST]}
list=${3:-$root/packaging/windows-imports.txt}
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
ok() { echo "ok: $*"; }

# Windows versions, oldest first; the rank of each is its place here.
versions=(2000 XP XP-SP2 XP-SP3 Vista 7 8 8.1 10)
declare -A rank
for i in "${!versions[@]}"; do rank[${versions[$i]}]=$i; done
case $arch in
  x86) objdump=i686-w64-mingw32-objdump format=pei-i386 magic=010b kind=PE32 machine=014c
       newest=XP-SP3 newest_name="Windows XP SP3" max_version=5.1 ;;
  x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 magic=020b kind=PE32+ machine=8664
       newest=Vista newest_name="Windows Vista" max_version=6.0 ;;
  *) echo "exe_check: unknown architecture '$arch' (x86, x64)"; exit 2 ;;
esac
command -v "$objdump" >/dev/null || { echo "exe_check: $objdump is missing (scripts/setup installs mingw-w64)"; exit 2; }
[ -f "$exe" ] || { echo "exe_check: no file $exe"; exit 2; }
[ -f "$list" ] || { echo "exe_check: no import list $list"; exit 2; }
newest_rank=${rank[$newest]}

if ! headers=$("$objdump" -p "$exe" 2>&1); then
  fault "$objdump cannot read $exe as $arch: $headers"
  echo "exe_check $arch: $faults fault(s)"
  exit 1
fi
field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }

# The format and the machine: objdump's reading, and the machine field of
# the COFF header itself (at the offset that the DOS header's e_lfanew
# names, after the "PE\0\0" signature).
magic_line=$(grep -m1 '^Magic' <<<"$headers")
if grep -q "file format $format\$" <<<"$headers" && [ "$(field Magic)" = "$magic" ] &&
  [[ $magic_line == *"($kind)"* ]]; then
  ok "$arch: $kind, file format $format"
else
  fault "$arch: not $kind ($format, magic $magic): $(grep -m1 'file format' <<<"$headers" | sed 's/.*file format //'), $magic_line"
fi
pe=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
found=$(od -An -t x2 -j $((pe + 4)) -N 2 "$exe" | tr -d ' ')
if [ "$(head -c $((pe + 4)) "$exe" | tail -c 4 | od -An -c | tr -d ' ')" = 'PE\0\0' ] && [ "$found" = "$machine" ]; then
  ok "$arch: machine 0x$machine"
else
  fault "$arch: machine 0x$found, not 0x$machine"
fi
subsystem=$(awk '$1 == "Subsystem" { print $2 + 0; exit }' <<<"$headers")
if [ "$subsystem" = 2 ]; then ok "$arch: window subsystem"; else fault "$arch: subsystem '$subsystem', not 2 (Windows GUI)"; fi

# The oldest Windows the loader is told the program needs.
at_most() {  # MAJOR MINOR LIMIT(major.minor): true when MAJOR.MINOR <= LIMIT
  [ -n "$1" ] && [ -n "$2" ] && [ $(($1 * 100 + $2)) -le $((${3%.*} * 100 + ${3#*.})) ]
}
for what in Subsystem OSystem; do
  major=$(field "Major${what}Version") minor=$(field "Minor${what}Version")
  if at_most "$major" "$minor" "$max_version"; then
    ok "$arch: ${what/OSystem/OS} version $major.$minor (at most $max_version)"
  else
    fault "$arch: ${what/OSystem/OS} version $major.$minor, newer than $max_version ($newest_name)"
  fi
done

size=$(stat -c %s "$exe")
if [ "$size" -le 1048576 ]; then ok "$arch: $size bytes (at most 1 MiB)"; else fault "$arch: $size bytes, more than 1 MiB"; fi

# The imports, DLL!function (DLL in capitals without .dll; an import by
# ordinal as DLL!#ordinal).
imports=$(awk '
  /^The Import Tables/ { inside = 1; next }
  inside && /^[A-Z]/ { inside = 0 }
  inside && /DLL Name:/ { dll = toupper($3); sub(/\.DLL$/, "", dll); next }
  inside && dll != "" && /^\t[0-9a-f]+\t/ {
    name = ($NF == "<none>") ? "#" $2 : $NF
    print dll "!" name
  }' <<<"$headers" | sort -u)
count=$(grep -c . <<<"$imports")
if [ "$count" -lt 10 ] || ! grep -q '^KERNEL32!' <<<"$imports"; then
  fault "$arch: only $count imports read from objdump -p (no KERNEL32): the reading is broken"
fi

# The list: NAME VERSION EXE...; lines starting with # are comments.
declare -A listed_version listed_for
line_no=0
# The loop reads the list and names it with basename, which reads nothing.
# shellcheck disable=SC2094
while IFS= read -r line || [ -n "$line" ]; do
  line_no=$((line_no + 1))
  [[ $line =~ ^[[:space:]]*# ]] && continue
  read -r -a words <<<"$line"
  [ ${#words[@]} -eq 0 ] && continue
  name=${words[0]} version=${words[1]:-}
  if [ ${#words[@]} -lt 3 ] || [[ $name != *'!'* ]] || [ -z "${rank[$version]:-}" ]; then
    fault "$(basename "$list") line $line_no is not 'DLL!function VERSION x64|x86...': $line"
    continue
  fi
  if [ -n "${listed_version[$name]:-}" ]; then
    fault "$(basename "$list") lists $name twice"
  fi
  listed_version[$name]=$version
  listed_for[$name]=" ${words[*]:2} "
done <"$list"

unlisted=0 too_new=0
declare -A imported
while IFS= read -r name; do
  [ -n "$name" ] || continue
  imported[$name]=1
  if [[ "${listed_for[$name]:-}" != *" $arch "* ]]; then
    fault "$arch imports $name, which $(basename "$list") does not list for $arch (add it with its first Windows)"
    unlisted=$((unlisted + 1))
    continue
  fi
  version=${listed_version[$name]}
  if [ "${rank[$version]}" -gt "$newest_rank" ]; then
    fault "$arch imports $name, which Windows $version first has: newer than $newest_name"
    too_new=$((too_new + 1))
  fi
done <<<"$imports"
stale=0
for name in "${!listed_for[@]}"; do
  if [[ "${listed_for[$name]}" == *" $arch "* ]] && [ -z "${imported[$name]:-}" ]; then
    fault "$(basename "$list") lists $name for $arch, which $arch does not import"
    stale=$((stale + 1))
  fi
done
if [ $((unlisted + too_new + stale)) -eq 0 ]; then
  ok "$arch: $count imports, each listed with a Windows no newer than $newest_name"
fi

# The manifest.
manifest_faults=$(python3 "$root/tests/package/pe_inspect.py" manifest-faults "$exe" 2>&1)
case $? in
  0) ok "$arch: manifest with the program's assemblyIdentity and Common Controls 6.0.0.0" ;;
  1) while IFS= read -r line; do fault "$arch: manifest: $line"; done <<<"$manifest_faults" ;;
  *) fault "$arch: manifest unreadable: $manifest_faults" ;;
esac

# x86: in the code, no instruction that names an MMX, SSE or AVX register,
# and none of the MMX, SSE, SSE2 and SSE3 instructions that name none
# (MXCSR, fences, cache control, non-temporal stores, prefetches, the
# integer instructions SSE added to MMX, emms, fisttp, monitor/mwait).
if [ "$arch" = x86 ]; then
  if ! code_end=$(python3 "$root/tests/package/pe_inspect.py" code-end "$exe" 2>&1); then
    fault "x86: the end of the code in .text unreadable: $code_end"
  else
    sse=$("$objdump" -d --no-show-raw-insn --stop-address="$code_end" -j .text "$exe" | awk '
      /^ *[0-9a-f]+:\t/ {
        text = $0; sub(/^ *[0-9a-f]+:\t/, "", text)
        mnemonic = text; sub(/[ \t].*/, "", mnemonic)
        if (text ~ /%[xyz]?mm[0-9]/ ||
            mnemonic ~ /^(ldmxcsr|stmxcsr|sfence|lfence|mfence|clflush|clflushopt|clwb|movnti|movntq|maskmovq|prefetch[a-z0-9]*|pshufw|pavgb|pavgw|pextrw|pinsrw|pmaxsw|pmaxub|pminsw|pminub|pmovmskb|pmulhuw|psadbw|emms|femms|fisttp[a-z]*|monitor|mwait)$/)
          print "0x" $1 " " text
      }' | sed 's/: / /')
    decoded=$("$objdump" -d --no-show-raw-insn --stop-address="$code_end" -j .text "$exe" | grep -c '^ *[0-9a-f]*:')
    if [ "$decoded" -lt 1000 ]; then
      fault "x86: only $decoded instructions disassembled before $code_end: the reading is broken"
    elif [ -n "$sse" ]; then
      fault "x86: $(grep -c . <<<"$sse") SSE/MMX instruction(s) in the code, which a Pentium Pro or Pentium II lacks; the first: $(head -n 5 <<<"$sse" | tr '\n' ';' | sed 's/;$//; s/;/; /g')"
    else
      ok "x86: $decoded instructions up to $code_end, none of SSE or MMX (runs on a Pentium Pro, Pentium II, Athlon)"
    fi
  fi
fi

echo "exe_check $arch: $faults fault(s)"
[ "$faults" -eq 0 ]
