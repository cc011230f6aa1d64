"""Save files for the end-to-end runs: pseudo-random bytes with no stray copy
of the money pattern, and the two money copies placed with their markers.

The money record: the pattern at p, the InstMarker "INST" at p + 332.
The money mirror: the pattern at p, the LeadMarker 0F 42 40 at p - 215.
"""
import random

INST_MARKER = b"INST"
INST_OFFSET = 332
LEAD_MARKER = bytes([0x0F, 0x42, 0x40])
LEAD_OFFSET = -215
PATCH_BYTE = 0x64

SIZE = 1 << 20                 # larger than the mirror window's end (803000)
RECORD_AT = 60000              # inside the record window, 45000 to 85000
MIRROR_AT = 600000             # inside the mirror window, 540000 to 803000


def money_pattern(amount):
    """The four bytes that the program searches for an amount from 0 to
    2147483647: most significant first, a zero lowest byte dropped (with a
    zero put in front) at most twice."""
    digits = f"{amount:08X}"
    for _ in range(2):
        if digits.endswith("00"):
            digits = "00" + digits[:6]
    return bytes.fromhex(digits)


def build(pattern, with_copies, seed=20261216, size=SIZE):
    """The bytes of a save; with the record and the mirror when `with_copies`."""
    rng = random.Random(seed)
    data = bytearray(rng.getrandbits(8) for _ in range(size))
    while True:  # no stray copy anywhere, so that only the placed ones count
        at = data.find(pattern)
        if at < 0:
            break
        data[at] ^= 0xFF
    if with_copies:
        data[RECORD_AT:RECORD_AT + 4] = pattern
        data[RECORD_AT + INST_OFFSET:RECORD_AT + INST_OFFSET + 4] = INST_MARKER
        data[MIRROR_AT:MIRROR_AT + 4] = pattern
        data[MIRROR_AT + LEAD_OFFSET:MIRROR_AT + LEAD_OFFSET + 3] = LEAD_MARKER
    return bytes(data)


def patched(data, positions):
    """`data` with the patch byte written over four bytes at each position."""
    out = bytearray(data)
    for p in positions:
        out[p:p + 4] = bytes([PATCH_BYTE]) * 4
    return bytes(out)


def differing_bytes(a, b):
    return [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
