"""What the generators of damaged files share: a copy of the source's bytes
to damage, and a store into it that notes what it changed."""

import struct


class MutantBase:
    def __init__(self, data, rng, layout):
        self.data = bytearray(data)
        self.rng = rng
        self.layout = layout
        self.notes = []

    def holds(self, offset, fmt):
        """True when a field of format `fmt` at `offset` lies inside the file."""
        return offset is not None and offset + struct.calcsize("<" + fmt) <= len(self.data)

    def store(self, offset, fmt, value, what):
        """Stores `value` (cut to the field's width) at `offset`, which must lie
        inside the file; a value equal to the old one is moved by one, since a
        damage that changes nothing is no damage."""
        old = struct.unpack_from("<" + fmt, self.data, offset)[0]
        mask = (1 << (8 * struct.calcsize("<" + fmt))) - 1
        value &= mask
        if value == old:
            value = (old + 1) & mask
        struct.pack_into("<" + fmt, self.data, offset, value)
        self.notes.append("%s 0x%X -> 0x%X" % (what, old, value))
