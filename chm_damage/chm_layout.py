"""Where the structures of a compiled-help (ITSF) file lie: the ITSF and ITSP
headers, every directory entry of the listing chunks (PMGL) with the file
offsets of its name and its encoded integers, and the system files of
content section 1 ("MSCompressed"): the control data (LZXC), the reset
table with its entries, the span info and the compressed content. The
damage generator (mutate_chm.py) aims at them.

Layout as in the public descriptions of the format (Matthew T. Russotto,
"Microsoft's HTML Help (.chm) format"). A lenient reading: every number is
checked against the file before it is used, a walk never goes past the
file or round a loop, and whatever cannot be read is left out with a note
in `problems`; nothing here raises on a damaged or cut file.
"""
import struct

CONTENT = b"::DataSpace/Storage/MSCompressed/Content"
CONTROL_DATA = b"::DataSpace/Storage/MSCompressed/ControlData"
SPAN_INFO = b"::DataSpace/Storage/MSCompressed/SpanInfo"
RESET_TABLE = (b"::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
               b"InstanceData/ResetTable")

FRAME = 0x8000  # LZX frame: reset intervals and window sizes are multiples of it

# ITSF header: version, header length, then (at 0x38) two (offset, length)
# pairs of 64 bits, header section 0 and the directory; version 3 adds the
# content offset at 0x58.
ITSF_VERSION, ITSF_LENGTH, ITSF_SECTIONS, ITSF_CONTENT = 0x04, 0x08, 0x38, 0x58
ITSF_V2_LENGTH, ITSF_V3_LENGTH = 0x58, 0x60
# ITSP header: header length, chunk size, first PMGL chunk, chunk count.
ITSP_LENGTH, ITSP_CHUNK_SIZE, ITSP_FIRST_PMGL, ITSP_CHUNKS, ITSP_MIN = 0x08, 0x10, 0x20, 0x2C, 0x30
# PMGL chunk: free space at the end, previous and next chunk; entries from 0x14.
PMGL_FREE, PMGL_HEADER = 0x04, 0x14
# ENCINT: 7 bits a byte; nine bytes hold 63 bits.
MAX_ENCINT_BYTES = 9
# Directory chunks of real files are 4 KB or 8 KB; larger ones are not believed.
MAX_CHUNK_SIZE = 1 << 20

# ControlData: size in dwords, "LZXC", version, reset interval, window size
# (both in frames for version 2, in bytes for version 1).
CONTROL_SIGNATURE, CONTROL_VERSION, CONTROL_RESET_INTERVAL, CONTROL_WINDOW = 4, 8, 12, 16
# ResetTable: version, entry count, entry size, table offset, uncompressed
# length (64), compressed length (64), frame size (64), then the entries.
RESET_COUNT, RESET_ENTRY_SIZE, RESET_TABLE_OFFSET = 0x04, 0x08, 0x0C
RESET_UNCOMPRESSED, RESET_COMPRESSED, RESET_FRAME_SIZE, RESET_HEADER = 0x10, 0x18, 0x20, 0x28
# A reset table larger than this is not read entry by entry.
MAX_RESET_ENTRIES = 1 << 20


def read_encint(data, pos, end):
    """(value, next position) of the ENCINT at `pos`, or None when it is cut
    off by `end` or longer than nine bytes."""
    value = 0
    for i in range(MAX_ENCINT_BYTES):
        if pos + i >= end:
            return None
        b = data[pos + i]
        value = value << 7 | (b & 0x7F)
        if not b & 0x80:
            return value, pos + i + 1
    return None


def encint_of_width(value, width):
    """`value` as an ENCINT of exactly `width` bytes (leading groups of 0),
    or None when it does not fit."""
    if width < 1 or value >= 1 << (7 * width):
        return None
    out = bytearray()
    for i in range(width - 1, -1, -1):
        out.append((value >> (7 * i)) & 0x7F | (0x80 if i else 0))
    return bytes(out)


class Field:
    """An encoded integer of a directory entry: its value and its bytes in the file."""

    def __init__(self, value, offset, width):
        self.value, self.offset, self.width = value, offset, width


class Entry:
    """A directory entry, with the file offsets of its parts."""

    def __init__(self, name, name_offset, section, offset, length, chunk):
        self.name, self.name_offset = name, name_offset
        self.section, self.offset, self.length = section, offset, length  # Fields
        self.chunk = chunk

    def __repr__(self):
        return "Entry(%r, section %d, offset %d, length %d)" % (
            self.name, self.section.value, self.offset.value, self.length.value)


class ControlData:
    def __init__(self, at, raw):
        self.at = at  # file offset
        self.version = struct.unpack_from("<I", raw, CONTROL_VERSION)[0]
        self.reset_interval_field = struct.unpack_from("<I", raw, CONTROL_RESET_INTERVAL)[0]
        self.window_field = struct.unpack_from("<I", raw, CONTROL_WINDOW)[0]
        unit = FRAME if self.version == 2 else 1
        self.reset_interval = self.reset_interval_field * unit  # in bytes
        self.window = self.window_field * unit
        self.signature_ok = raw[CONTROL_SIGNATURE:CONTROL_SIGNATURE + 4] == b"LZXC"

    def field_offset(self, field):
        return self.at + field


class ResetTable:
    def __init__(self, at, raw, problems):
        self.at = at  # file offset
        (self.count, self.entry_size, self.table_offset) = struct.unpack_from("<3I", raw, RESET_COUNT)
        self.uncompressed, self.compressed, self.frame_size = struct.unpack_from("<3Q", raw, RESET_UNCOMPRESSED)
        self.entries = []
        if self.entry_size not in (4, 8):
            problems.append("reset table: entry size %d" % self.entry_size)
            return
        fmt = "<I" if self.entry_size == 4 else "<Q"
        fits = max(0, (len(raw) - self.table_offset) // self.entry_size) if self.table_offset <= len(raw) else 0
        n = min(self.count, fits, MAX_RESET_ENTRIES)
        if n < self.count:
            problems.append("reset table: %d of %d entries readable" % (n, self.count))
        self.entries = [struct.unpack_from(fmt, raw, self.table_offset + k * self.entry_size)[0] for k in range(n)]

    def entry_offset(self, k):
        """File offset of entry k."""
        return self.at + self.table_offset + k * self.entry_size

    def entry_format(self):
        return "I" if self.entry_size == 4 else "Q"


class Layout:
    """Everything found in `data` (bytes); missing parts are None or empty."""

    def __init__(self, data):
        self.data = data
        self.problems = []
        self.version = None
        self.content_offset = None  # where section-0 offsets count from
        self.directory_offset = None
        self.chunk_size = self.num_chunks = self.chunks_offset = None
        self.entries = []
        self.control = self.reset = None
        self.content_entry = self.control_entry = self.reset_entry = self.span_entry = None
        if self._read_itsf() and self._read_itsp():
            self._read_chunks()
            self._read_section1()

    # --- Helpers -----------------------------------------------------------

    def _unpack(self, fmt, offset):
        size = struct.calcsize("<" + fmt)
        if offset is None or offset < 0 or offset + size > len(self.data):
            return None
        return struct.unpack_from("<" + fmt, self.data, offset)

    def find(self, name):
        """The first entry of that name (as the reader finds it), or None."""
        for e in self.entries:
            if e.name == name:
                return e
        return None

    def section0_range(self, entry, cut=True):
        """(file offset, length) of a section-0 entry's bytes, or None when it
        is not in section 0 or starts outside the file. With `cut`, the
        length is cut to what the file holds."""
        if entry is None or entry.section.value != 0 or self.content_offset is None:
            return None
        at = self.content_offset + entry.offset.value
        if at > len(self.data):
            return None
        length = entry.length.value
        return at, min(length, len(self.data) - at) if cut else length

    # --- Step 1. The ITSF header ------------------------------------------

    def _read_itsf(self):
        d = self.data
        if len(d) < ITSF_V2_LENGTH or d[:4] != b"ITSF":
            self.problems.append("no ITSF header")
            return False
        self.version, header_length = self._unpack("II", ITSF_VERSION)
        if self.version not in (2, 3):
            self.problems.append("ITSF version %d" % self.version)
            return False
        needed = ITSF_V3_LENGTH if self.version == 3 else ITSF_V2_LENGTH
        if header_length < needed or len(d) < needed:
            self.problems.append("ITSF header length %d" % header_length)
            return False
        _, _, self.directory_offset, directory_length = self._unpack("4Q", ITSF_SECTIONS)
        if self.version == 3:
            self.content_offset = self._unpack("Q", ITSF_CONTENT)[0]
        else:
            self.content_offset = self.directory_offset + directory_length
        if self.directory_offset >= len(d) or self.content_offset > len(d):
            self.problems.append("directory or content outside the file")
            return False
        return True

    # --- Step 2. The ITSP header ------------------------------------------

    def _read_itsp(self):
        at = self.directory_offset
        head = self._unpack("4s", at)
        if head is None or head[0] != b"ITSP" or self._unpack("I", at + ITSP_CHUNKS) is None:
            self.problems.append("no ITSP header at 0x%X" % at)
            return False
        header_length = self._unpack("I", at + ITSP_LENGTH)[0]
        self.chunk_size = self._unpack("I", at + ITSP_CHUNK_SIZE)[0]
        self.num_chunks = self._unpack("I", at + ITSP_CHUNKS)[0]
        if header_length < ITSP_MIN or not PMGL_HEADER <= self.chunk_size <= MAX_CHUNK_SIZE:
            self.problems.append("ITSP header length %d, chunk size %d" % (header_length, self.chunk_size))
            return False
        self.chunks_offset = at + header_length
        # Only the chunks that the file holds whole.
        fits = max(0, (len(self.data) - self.chunks_offset) // self.chunk_size)
        if self.num_chunks > fits:
            self.problems.append("%d chunks, %d in the file" % (self.num_chunks, fits))
            self.num_chunks = fits
        return True

    # --- Step 3. The listing chunks, in index order -------------------------

    def _read_chunks(self):
        for c in range(self.num_chunks):
            base = self.chunks_offset + c * self.chunk_size
            if self.data[base:base + 4] != b"PMGL":
                continue  # an index chunk (PMGI) or anything else
            free = self._unpack("I", base + PMGL_FREE)[0]
            if free > self.chunk_size - PMGL_HEADER:
                self.problems.append("chunk %d: free space %d" % (c, free))
                continue
            self._read_entries(c, base + PMGL_HEADER, base + self.chunk_size - free)

    def _read_entries(self, chunk, pos, end):
        # Every entry takes at least four bytes, so the walk ends.
        while pos < end:
            r = read_encint(self.data, pos, end)
            if r is None or r[0] == 0 or r[0] > end - r[1]:
                self.problems.append("chunk %d: name length at 0x%X" % (chunk, pos))
                return
            name_length, pos = r
            name_offset = pos
            name = bytes(self.data[pos:pos + name_length])
            pos += name_length
            fields = []
            for _ in range(3):
                r = read_encint(self.data, pos, end)
                if r is None:
                    self.problems.append("chunk %d: entry %r cut off" % (chunk, name))
                    return
                fields.append(Field(r[0], pos, r[1] - pos))
                pos = r[1]
            self.entries.append(Entry(name, name_offset, fields[0], fields[1], fields[2], chunk))

    # --- Step 4. Section 1's system files ---------------------------------

    def _read_section1(self):
        self.content_entry = self.find(CONTENT)
        self.control_entry = self.find(CONTROL_DATA)
        self.reset_entry = self.find(RESET_TABLE)
        self.span_entry = self.find(SPAN_INFO)
        r = self.section0_range(self.control_entry)
        if r is not None and r[1] >= CONTROL_WINDOW + 4:
            self.control = ControlData(r[0], self.data[r[0]:r[0] + r[1]])
        elif self.control_entry is not None:
            self.problems.append("control data unreadable")
        r = self.section0_range(self.reset_entry)
        if r is not None and r[1] >= RESET_HEADER:
            self.reset = ResetTable(r[0], self.data[r[0]:r[0] + r[1]], self.problems)
        elif self.reset_entry is not None:
            self.problems.append("reset table unreadable")

    # --- What the damage aims at ------------------------------------------

    def content_range(self):
        """(file offset, length) of the compressed content that the file
        holds, or None."""
        return self.section0_range(self.content_entry)

    def frames_per_reset(self):
        """Reset-table entries (one per frame) between reset points; 1 when
        the control data does not say."""
        if self.control is None or self.control.reset_interval < FRAME:
            return 1
        return max(1, self.control.reset_interval // FRAME)

    def reset_points(self):
        """[(entry index, compressed offset)] of the reset points that the
        reset table has, in order."""
        if self.reset is None:
            return []
        step = self.frames_per_reset()
        return [(k, self.reset.entries[k]) for k in range(0, len(self.reset.entries), step)]

    def has_section1(self):
        return (self.content_range() is not None and self.control is not None and self.reset is not None
                and bool(self.reset.entries))

    def section1_entries(self):
        return [e for e in self.entries if e.section.value == 1 and e.length.value > 0]
