#!/usr/bin/env python3
"""What exe_check.sh reads from a Windows program beyond objdump's headers.

    pe_inspect.py manifest EXE         prints the manifest (resource type
                                       RT_MANIFEST, id 1, first language)
    pe_inspect.py manifest-faults EXE  prints one line for each thing that
                                       Windows XP needs in the manifest and
                                       that is missing; exits 1 if any is
    pe_inspect.py code-end EXE         prints, in hex, the address where
                                       the code of .text ends: the list of
                                       constructors that GNU ld puts after
                                       it (then the destructors and the
                                       exception tables, data that a
                                       disassembler would read as
                                       instructions); the end of .text when
                                       there is no such list

Exits 2, naming the reason, when EXE is not a PE file it can read.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_MANIFEST = 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"


class Unreadable(Exception):
    pass


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 64:
            raise Unreadable("no DOS header")
        pe = struct.unpack_from("<I", data, 60)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise Unreadable("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic == 0x10B:
            self.image_base = struct.unpack_from("<I", data, optional + 28)[0]
            directories = optional + 96
        elif magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
            directories = optional + 112
        else:
            raise Unreadable(f"optional header magic {magic:#x}")
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, rva, virtual_size, raw_at, raw_size))

    def offset(self, rva):
        for _, start, virtual_size, raw_at, raw_size in self.sections:
            if start <= rva < start + max(virtual_size, raw_size):
                return raw_at + rva - start
        raise Unreadable(f"address {rva:#x} lies in no section")

    def resource(self, kind, ident):
        """The bytes of resource `kind`/`ident` (its first language), or None."""
        if self.resource_rva == 0:
            return None
        base = self.offset(self.resource_rva)

        def entry(directory, wanted):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if wanted is None or (not name & 0x80000000 and name == wanted):
                    return target
            return None

        level = base
        for wanted in (kind, ident, None):
            target = entry(level, wanted)
            if target is None:
                return None
            if wanted is None and not target & 0x80000000:
                level = base + target
                break
            if not target & 0x80000000:
                raise Unreadable("resource directory ends early")
            level = base + (target & 0x7FFFFFFF)
        else:
            raise Unreadable("resource directory deeper than three levels")
        rva, size = struct.unpack_from("<II", self.data, level)
        start = self.offset(rva)
        return self.data[start:start + size]

    def code_end(self):
        text = next((s for s in self.sections if s[0] == ".text"), None)
        if text is None:
            raise Unreadable("no .text section")
        _, rva, virtual_size, raw_at, raw_size = text
        size = min(virtual_size, raw_size)
        words = struct.unpack_from(f"<{size // 4}I", self.data, raw_at)
        low, high = self.image_base + rva, self.image_base + rva + size

        def pointer_list(i):  # -1, addresses in .text, 0: the index after it, or None
            if i >= len(words) or words[i] != 0xFFFFFFFF:
                return None
            i += 1
            while i < len(words) and low <= words[i] < high:
                i += 1
            return i + 1 if i < len(words) and words[i] == 0 else None

        for i in range(len(words)):
            after_constructors = pointer_list(i)
            if after_constructors is not None and pointer_list(after_constructors) is not None:
                return low + 4 * i
        return high


def manifest_faults(text):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"the manifest is not well-formed XML ({error})"]
    if root.tag != ASM_V1 + "assembly":
        return [f"the manifest's root is {root.tag}, not <assembly> of {ASM_V1[1:-1]}"]
    faults = []
    own = root.findall(ASM_V1 + "assemblyIdentity")
    if len(own) != 1 or not own[0].get("name") or not own[0].get("version") or own[0].get("type") != "win32":
        faults.append("no <assemblyIdentity type=\"win32\" name=... version=...> of the program directly under "
                      "<assembly> (Windows XP refuses the manifest without it)")
    dependencies = root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
    if not any(d.get("name") == COMMON_CONTROLS and d.get("version") == "6.0.0.0" for d in dependencies):
        faults.append(f"no dependency on {COMMON_CONTROLS} version 6.0.0.0 (Windows XP's comctl32 5.8 exports "
                      "SetWindowSubclass, DefSubclassProc and RemoveWindowSubclass only by ordinal)")
    return faults


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in ("manifest", "manifest-faults", "code-end"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command, path = arguments
    try:
        with open(path, "rb") as exe:
            pe = Pe(exe.read())
        if command == "code-end":
            print(f"{pe.code_end():#x}")
            return 0
        manifest = pe.resource(RT_MANIFEST, 1)
    except (OSError, Unreadable, struct.error) as error:
        print(f"pe_inspect: cannot read {path}: {error}", file=sys.stderr)
        return 2
    if command == "manifest":
        if manifest is None:
            print(f"pe_inspect: {path} has no manifest resource (type 24, id 1)", file=sys.stderr)
            return 1
        sys.stdout.write(manifest.decode("utf-8", errors="replace"))
        return 0
    faults = ["no manifest resource (type 24, id 1)"] if manifest is None else manifest_faults(manifest)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
