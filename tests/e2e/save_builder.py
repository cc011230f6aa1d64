"""The saves of every end-to-end run (X11, Wayland, Wine, the package's
desktop test): pseudo-random bytes with no stray copy of the money pattern,
and the copies placed where the search is to find them.

The money record: the pattern at p, the InstMarker "INST" at p + 332.
The money mirror: the pattern at p, the LeadMarker 0F 42 40 at p - 215.
"""
import random

AMOUNT = "1234567"             # the amount typed, 12345,67 in the game
INST_MARKER = b"INST"
INST_OFFSET = 332
LEAD_MARKER = bytes([0x0F, 0x42, 0x40])
LEAD_OFFSET = -215
PATCH_BYTE = 0x64

SIZE = 1 << 20                 # larger than the mirror window's end (803000)
RECORD_AT = 60000              # inside the record window, 45000 to 85000
MIRROR_AT = 600000             # inside the mirror window, 540000 to 803000
FOUND = (RECORD_AT, MIRROR_AT)  # what stage 1 finds and patches in build(True)
# The boxes of a money run with AMOUNT on build(True), in order.
FOUND_BOXES = [f"1te gefundene Patchadr: {RECORD_AT}", f"2te gefundene Patchadr: {MIRROR_AT}", "Patch O.K!"]

# stage3(): two copies of the pattern and no marker, which only stage 3
# finds; it shows both positions before it writes.
STAGE3_SIZE = 810000
STAGE3_AT = (1000, 808000)


def money_pattern(amount):
    """The four bytes that the program searches for an amount from 0 to
    2147483647: most significant first, a zero lowest byte dropped (with a
    zero put in front) at most twice."""
    digits = f"{amount:08X}"
    for _ in range(2):
        if digits.endswith("00"):
            digits = "00" + digits[:6]
    return bytes.fromhex(digits)


PATTERN = money_pattern(int(AMOUNT))


def build(with_copies, size=SIZE, pattern=PATTERN, seed=20261216):
    """The bytes of a save of `size` bytes; with the record and the mirror at
    FOUND when `with_copies`."""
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


def stage3(pattern=PATTERN):
    """The bytes of a save with the pattern at STAGE3_AT and no marker."""
    data = bytearray(build(False, STAGE3_SIZE, pattern))
    for p in STAGE3_AT:
        data[p:p + 4] = pattern
    return bytes(data)


def patched(data, positions=FOUND):
    """`data` with the patch byte written over four bytes at each position."""
    out = bytearray(data)
    for p in positions:
        out[p:p + 4] = bytes([PATCH_BYTE]) * 4
    return bytes(out)


def write(path, data):
    """Writes `data` to `path`; returns `data`."""
    with open(path, "wb") as f:
        f.write(data)
    return data


def read(path):
    with open(path, "rb") as f:
        return f.read()


def differing_bytes(a, b):
    return [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
