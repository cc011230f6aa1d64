#!/usr/bin/env bash
# exe_check_test.sh X64_ZIP X86_ZIP: exe_check.sh fails, naming the fault,
# on wrong inputs made from the zipped programs: a list without one of the
# program's imports, a list naming an exe for a function it does not import,
# an import listed as newer than the exe may have, a 32-bit program whose
# header asks for Windows Vista, the 64-bit program checked as the 32-bit
# one, a manifest without the program's own assemblyIdentity, one that asks
# for Common Controls 5.8 instead of 6.0, and SSE instructions planted at the
# start of the 32-bit program's code. Each case must fail with its message;
# exits 1 when one does not.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
list=$root/packaging/windows-imports.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q -p "${1:?usage: exe_check_test.sh X64_ZIP X86_ZIP}" xbtf-patch.exe >"$work/x64.exe" || exit 1
unzip -q -p "${2:?usage: exe_check_test.sh X64_ZIP X86_ZIP}" xbtf-patch.exe >"$work/x86.exe" || exit 1
faults=0

# expect_fault NAME EXE ARCH LIST TEXT: exe_check.sh must fail and print TEXT.
expect_fault() {
  local name=$1 exe=$2 arch=$3 with=$4 text=$5 output status=0
  output=$("$here/exe_check.sh" "$exe" "$arch" "$with" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -qF -- "$text" <<<"$output"; then
    echo "ok: $name: fails with \"$text\""
  else
    echo "FAULT: $name: exe_check.sh exited $status without \"$text\":"
    # Each line indented: sed, since ${var//...} cannot anchor at every line.
    # shellcheck disable=SC2001
    sed 's/^/    /' <<<"$output"
    faults=$((faults + 1))
  fi
}

# Lines of the list that name an exe (DLL!function ...), the first for x64.
x64_line=$(grep -m1 -E '^[A-Z0-9]+!\S+\s+\S+\s+.*\bx64\b' "$list")
x64_name=${x64_line%% *}
grep -vxF -- "$x64_line" "$list" >"$work/missing.txt"
expect_fault "a list without $x64_name" "$work/x64.exe" x64 "$work/missing.txt" \
  "x64 imports $x64_name, which missing.txt does not list"

cp "$list" "$work/stale.txt"
echo "KERNEL32!NoSuchFunctionAnywhere 2000 x64 x86" >>"$work/stale.txt"
expect_fault "a listed function no exe imports" "$work/x64.exe" x64 "$work/stale.txt" \
  "stale.txt lists KERNEL32!NoSuchFunctionAnywhere for x64, which x64 does not import"

sed "s/^\($x64_name\s\+\)\S\+/\17/" "$list" >"$work/newer.txt"
expect_fault "$x64_name listed as new in Windows 7" "$work/x64.exe" x64 "$work/newer.txt" \
  "x64 imports $x64_name, which Windows 7 first has: newer than Windows Vista"

# MajorSubsystemVersion of the optional header: 48 bytes into it, after the
# 4-byte signature and the 20-byte COFF header at e_lfanew.
cp "$work/x86.exe" "$work/vista.exe"
pe=$(od -An -t u4 -j 60 -N 4 "$work/vista.exe" | tr -d ' ')
printf '\006\000\000\000' | dd of="$work/vista.exe" bs=1 seek=$((pe + 24 + 48)) conv=notrunc status=none
expect_fault "a 32-bit program whose header asks for Windows 6.0" "$work/vista.exe" x86 "$list" \
  "x86: Subsystem version 6.0, newer than 5.1"

expect_fault "the 64-bit program as the 32-bit one" "$work/x64.exe" x86 "$list" \
  "cannot read"

# replace_once FROM TO EXE: the first FROM in EXE becomes TO, of the same
# length (the manifest's bytes in the resource section; nothing moves).
replace_once() {
  python3 - "$@" <<'PYTHON'
import sys
old, new, path = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3]
assert len(old) == len(new)
data = open(path, "rb").read()
assert old in data, f"{sys.argv[1]} not in {path}"
open(path, "wb").write(data.replace(old, new, 1))
PYTHON
}
cp "$work/x64.exe" "$work/anonymous.exe"
replace_once '<assemblyIdentity type="win32" name="XBTF.Patch"' \
             '<assemblyIdentitX type="win32" name="XBTF.Patch"' "$work/anonymous.exe"
expect_fault "a manifest without the program's assemblyIdentity" "$work/anonymous.exe" x64 "$list" \
  "x64: manifest: no <assemblyIdentity type=\"win32\" name=... version=...> of the program directly under <assembly>"
cp "$work/x86.exe" "$work/controls5.exe"
replace_once 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
             'name="Microsoft.Windows.Common-Controls" version="5.8.0.0"' "$work/controls5.exe"
expect_fault "a manifest that asks for Common Controls 5.8" "$work/controls5.exe" x86 "$list" \
  "x86: manifest: no dependency on Microsoft.Windows.Common-Controls version 6.0.0.0"

# ldmxcsr (%eax) (SSE) and movapd %xmm1,%xmm0 (SSE2) over the first bytes of
# .text, where the disassembly starts.
cp "$work/x86.exe" "$work/sse.exe"
text_at=$((16#$(i686-w64-mingw32-objdump -h "$work/sse.exe" | awk '$2 == ".text" { print $6 }')))
printf '\017\256\020\146\017\050\301' | dd of="$work/sse.exe" bs=1 seek="$text_at" conv=notrunc status=none
expect_fault "SSE instructions in the 32-bit program" "$work/sse.exe" x86 "$list" \
  "SSE/MMX instruction(s) in the code, which a Pentium Pro or Pentium II lacks; the first: 0x401000 ldmxcsr (%eax); 0x401003 movapd %xmm1,%xmm0"

echo "exe_check_test: $faults fault(s)"
[ "$faults" -eq 0 ]
