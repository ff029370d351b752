"""Where the structures of a compound file lie: the header's fields, the
DIFAT, the FAT, the mini FAT and the directory entries, each with its file
offset, so that the mutator (mutate_cfb.py) can aim its damage at them.

A lenient reading of the published Compound File Binary format ([MS-CFB]):
whatever is out of range or loops is simply left out, every walk is bounded
by the file's sector count, and nothing here raises on a damaged file.
"""
import struct

ENDOFCHAIN, FREESECT, FATSECT, DIFSECT, MAXREGSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFA
NOSTREAM = 0xFFFFFFFF

# Header fields: name -> (offset, struct format).
HEADER_FIELDS = {
    "minor_version": (24, "H"),
    "major_version": (26, "H"),
    "byte_order": (28, "H"),
    "sector_shift": (30, "H"),
    "mini_sector_shift": (32, "H"),
    "num_dir_sectors": (40, "I"),
    "num_fat_sectors": (44, "I"),
    "first_dir_sector": (48, "I"),
    "mini_stream_cutoff": (56, "I"),
    "first_minifat_sector": (60, "I"),
    "num_minifat_sectors": (64, "I"),
    "first_difat_sector": (68, "I"),
    "num_difat_sectors": (72, "I"),
}
HEADER_DIFAT = 76

# Directory entry fields: name -> (offset in the entry, struct format).
ENTRY_FIELDS = {
    "name_length": (64, "H"),
    "object_type": (66, "B"),
    "left": (68, "I"),
    "right": (72, "I"),
    "child": (76, "I"),
    "state_bits": (96, "I"),
    "start_sector": (116, "I"),
    "size_low": (120, "I"),
    "size_high": (124, "I"),
}


def units_to_nul(field):
    """A directory entry's name field (64 bytes) as UTF-16 units up to its
    terminating NUL, as the platform reads it; all 32 when it has none."""
    units = struct.unpack("<32H", field[:64])
    return units[:units.index(0)] if 0 in units else units


class Entry:
    def __init__(self, sid, offset, raw):
        self.sid, self.offset = sid, offset
        self.name_units = struct.unpack("<32H", raw[:64])
        for name, (off, fmt) in ENTRY_FIELDS.items():
            setattr(self, name, struct.unpack_from("<" + fmt, raw, off)[0])

    def name(self):
        units = self.name_units[:max(0, min(32, self.name_length // 2) - 1)]
        return "".join(chr(u) for u in units)


class Layout:
    def __init__(self, data):
        self.data = data
        self.header = {k: struct.unpack_from("<" + f, data, o)[0] for k, (o, f) in HEADER_FIELDS.items()} \
            if len(data) >= 512 else {}
        self.sector_size = 512
        self.fat_sectors, self.difat_sectors, self.fat = [], [], []
        self.dir_sectors, self.minifat_sectors, self.minifat = [], [], []
        self.mini_stream_sectors, self.entries = [], []
        if len(data) < 512:
            return
        shift = self.header["sector_shift"]
        self.sector_size = 1 << shift if shift in (9, 12) else 512
        self.sector_count = max(0, (len(data) - self.sector_size + self.sector_size - 1) // self.sector_size)
        self._read_fat()
        self.dir_sectors = self.chain(self.header["first_dir_sector"])
        self._read_directory()
        self.minifat_sectors = self.chain(self.header["first_minifat_sector"])
        self.minifat = [v for s in self.minifat_sectors for v in self._sector_words(s)]
        if self.entries:
            self.mini_stream_sectors = self.chain(self.entries[0].start_sector)

    def sector_offset(self, sector):
        return (sector + 1) * self.sector_size

    def _sector_words(self, sector):
        off = self.sector_offset(sector)
        chunk = self.data[off:off + self.sector_size]
        return list(struct.unpack("<%dI" % (len(chunk) // 4), chunk[:len(chunk) // 4 * 4]))

    def _read_fat(self):
        count = min(self.header["num_fat_sectors"], self.sector_count)
        locations = [struct.unpack_from("<I", self.data, HEADER_DIFAT + 4 * i)[0] for i in range(min(count, 109))]
        sector, seen = self.header["first_difat_sector"], set()
        while len(locations) < count and sector < self.sector_count and sector not in seen:
            seen.add(sector)
            self.difat_sectors.append(sector)
            words = self._sector_words(sector)
            if len(words) < self.sector_size // 4:
                break
            locations += words[:-1][:count - len(locations)]
            sector = words[-1]
        self.fat_sectors = [s for s in locations if s < self.sector_count]
        self.fat = [v for s in self.fat_sectors for v in self._sector_words(s)]

    def chain(self, start, table=None, limit=None):
        """The sectors of a chain, as far as it goes without leaving the
        table or meeting a sector twice."""
        table = self.fat if table is None else table
        limit = len(table) if limit is None else limit
        out, seen, sector = [], set(), start
        while sector < len(table) and sector < limit and sector not in seen:
            seen.add(sector)
            out.append(sector)
            sector = table[sector]
        return out

    def _read_directory(self):
        per = self.sector_size // 128
        for k, sector in enumerate(self.dir_sectors):
            base = self.sector_offset(sector)
            for i in range(per):
                off = base + 128 * i
                raw = self.data[off:off + 128]
                if len(raw) < 128:
                    return
                self.entries.append(Entry(k * per + i, off, raw))

    def stream_chain(self, entry):
        """(table name, chain) of a stream entry: the mini FAT's for a
        stream below the cutoff, the FAT's otherwise."""
        size = entry.size_low if self.header.get("major_version") == 3 else \
            entry.size_low | entry.size_high << 32
        if size < 4096:
            return "minifat", self.chain(entry.start_sector, self.minifat)
        return "fat", self.chain(entry.start_sector)

    def minifat_entry_offset(self, mini):
        per = self.sector_size // 4
        if mini // per >= len(self.minifat_sectors):
            return None
        return self.sector_offset(self.minifat_sectors[mini // per]) + 4 * (mini % per)

    def fat_entry_offset(self, sector):
        per = self.sector_size // 4
        if sector // per >= len(self.fat_sectors):
            return None
        return self.sector_offset(self.fat_sectors[sector // per]) + 4 * (sector % per)
