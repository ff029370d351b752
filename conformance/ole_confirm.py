"""python3-olefile's reading of a compound file, as the independent reader
that confirms what the native build delivers from a damaged file: olefile's
directory (its tree of entries, and each entry's name field) and its sector
chains (olefile's FAT and mini FAT, with olefile's sector size and cut-off).

A stream's confirmed bytes are those that olefile's tables lead to: its
chain is followed from the entry's start sector through olefile's FAT (or,
below the cut-off, its mini FAT over the mini stream, which is the root's
chain in the FAT), up to the entry's size, and stops where the chain ends,
leaves the table or the file, or meets a sector a second time. Bytes past
that point are not confirmed, whatever a reader makes of them.
"""
import io
import logging
import struct

import olefile

from cfb_layout import ENDOFCHAIN, ENTRY_FIELDS, HEADER_FIELDS, MAXREGSECT, NOSTREAM, units_to_nul

logging.disable(logging.CRITICAL)  # olefile logs every defect it meets


class OleView:
    def __init__(self, path):
        self.path = path
        self.ole, self.error, self.note = None, None, None
        with open(path, "rb") as f:
            self.data = f.read()
        try:
            self.ole = olefile.OleFileIO(path)
        except Exception as e:  # olefile refuses the file
            self.error = "%s: %s" % (type(e).__name__, e)
            self._without_difat_fields()
            if self.ole is None:
                return
        self.sector_size = self.ole.sectorsize
        self.mini_size = self.ole.minisectorsize
        self.cutoff = self.ole.minisectorcutoff
        fat = list(self.ole.fat)
        # The mini FAT is the chain that olefile's FAT gives it, however many
        # sectors the header's count says it has.
        minifat = b"".join(piece for _, piece in self._walk(self.ole.first_mini_fat_sector, fat, self.sector_size,
                                                             self._sector_offset, len(self.data)))
        self.minifat = list(struct.unpack("<%dI" % (len(minifat) // 4), minifat[:len(minifat) // 4 * 4]))
        root = self.ole.root
        self.mini_sectors = [s for s, _ in self._walk(root.isectStart, fat, self.sector_size,
                                                      self._sector_offset, root.size)]
        # The directory as olefile read it, for the links of entries that
        # olefile's tree does not show.
        try:
            self.ole.directory_fp.seek(0)
            self.directory = self.ole.directory_fp.read()
        except Exception:
            self.directory = b""

    def _without_difat_fields(self):
        """olefile refuses a file whose header gives DIFAT sectors that do
        not exist even when the header's own 109 entries locate every FAT
        sector, and no reader needs a DIFAT sector. Such a file is read
        again with those two unused fields cleared (header only: the chains
        are followed in the file as it is)."""
        if "DIFAT" not in (self.error or "") or len(self.data) < 512:
            return
        num_fat = struct.unpack_from("<I", self.data, HEADER_FIELDS["num_fat_sectors"][0])[0]
        if num_fat > 109:
            return
        patched = bytearray(self.data)
        struct.pack_into("<II", patched, HEADER_FIELDS["first_difat_sector"][0], ENDOFCHAIN, 0)  # and the count
        try:
            self.ole = olefile.OleFileIO(io.BytesIO(bytes(patched)))
            self.note = "olefile read it with the header's unused DIFAT fields cleared"
        except Exception:
            self.ole = None

    @property
    def ok(self):
        return self.ole is not None

    # --- Names ---------------------------------------------------------------

    @staticmethod
    def units_to_nul(entry):
        return units_to_nul(entry.name_raw)

    @staticmethod
    def units_by_length(entry):
        data = entry.name_utf16
        return [data[i] | data[i + 1] << 8 for i in range(0, len(data) - 1, 2)]

    def names(self, entry):
        """The forms of the entry's name that olefile's directory supports:
        the name field read to its terminating NUL, and as far as the stored
        name length says."""
        return [self.units_to_nul(entry), self.units_by_length(entry)]

    # --- Chains ----------------------------------------------------------------

    def _sector_offset(self, sector):
        return (sector + 1) * self.sector_size

    def _mini_offset(self, mini):
        pos = mini * self.mini_size
        index = pos // self.sector_size
        if pos >= self.ole.root.size or index >= len(self.mini_sectors):
            return None
        return self._sector_offset(self.mini_sectors[index]) + pos % self.sector_size

    def _walk(self, start, table, unit, offset_of, size, units=None):
        """(sector, bytes) along a chain, as far as it can be followed: a
        sector is read when it lies in the file (or, with `units`, is one
        of the first `units`), and its successor is taken from `table`; the
        walk stops at a marker, at a sector without an entry in the table,
        and at a sector met a second time."""
        seen, sector, done = set(), start, 0
        while done < size and sector <= MAXREGSECT and sector not in seen:
            if units is not None and sector >= units:
                return
            offset = offset_of(sector)
            if offset is None or offset >= len(self.data):
                return
            seen.add(sector)
            want = min(unit, size - done)
            piece = self.data[offset:offset + want]
            yield sector, piece
            done += len(piece)
            if len(piece) < want or sector >= len(table):
                return  # the file ends inside the sector, or the chain's next link is unknown
            sector = table[sector]

    def stream_bytes(self, entry):
        """The stream's bytes that olefile's chains confirm (see above)."""
        if entry.size < self.cutoff:
            walk = self._walk(entry.isectStart, self.minifat, self.mini_size, self._mini_offset, entry.size,
                              len(self.minifat))
        else:
            walk = self._walk(entry.isectStart, list(self.ole.fat), self.sector_size, self._sector_offset,
                              entry.size)
        return b"".join(piece for _, piece in walk)

    def links(self, sid):
        """(left, right, child) of directory entry `sid`."""
        if 128 * sid + 80 > len(self.directory):
            return (NOSTREAM, NOSTREAM, NOSTREAM)
        return struct.unpack_from("<III", self.directory, 128 * sid + ENTRY_FIELDS["left"][0])

    def sibling_tree(self, storage_sid):
        """The entries that the links of storage `storage_sid`'s sibling tree
        lead to, in olefile's directory (each once)."""
        seen, todo = [], [self.links(storage_sid)[2]]
        while todo:
            node = todo.pop()
            if node == NOSTREAM or node in seen or 128 * node + 128 > len(self.directory):
                continue
            seen.append(node)
            left, right, _ = self.links(node)
            todo += [left, right]
        return seen

    def object_type(self, sid):
        """Entry `sid`'s object type, in olefile's directory."""
        return self.directory[128 * sid + ENTRY_FIELDS["object_type"][0]]

    def raw_name(self, sid):
        """Entry `sid`'s name field to its terminating NUL."""
        return units_to_nul(self.directory[128 * sid:128 * sid + 64])

    def holds_name(self, name, shown):
        """Whether an entry of olefile's directory, reached or not, bears
        `name` as `shown` (a function of the name's UTF-16 units) gives it,
        read to its NUL or as far as its stored length says."""
        for sid in range(len(self.directory) // 128):
            field = self.directory[128 * sid:128 * sid + 64]
            length = struct.unpack_from("<H", self.directory, 128 * sid + ENTRY_FIELDS["name_length"][0])[0]
            by_length = struct.unpack("<32H", field)[:max(0, min(length, 64) // 2 - 1)]
            if name in (shown(units_to_nul(field)), shown(by_length)):
                return True
        return False

    def clsid_text(self, entry):
        return entry.clsid or "00000000-0000-0000-0000-000000000000"
