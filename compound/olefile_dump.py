#!/usr/bin/python3
"""olefile_dump.py FILE: writes the tree of a compound file as text with
python3-olefile, in the same form as cfb_dump, for comparing the two readers.

The enumeration order is rebuilt here from olefile's raw directory entries
(sid_left, sid_right, sid_child walked in order), not taken from listdir(),
whose order is olefile's own. Names are olefile's name fields read to their
terminating NUL, as the platform reads them (olefile itself goes by the
stored name length, which some writers get wrong: the root entry of
textract_standardized_text.xls holds "R" with a stored length of 2, the
terminator alone). Defects olefile reports are written to stderr.
"""
import hashlib
import struct
import sys

import olefile

STGTY_STORAGE, STGTY_STREAM, STGTY_ROOT = 1, 2, 5
NOSTREAM = 0xFFFFFFFF


def escape(raw_utf16):
    out = []
    for (unit,) in struct.iter_unpack('<H', raw_utf16):
        if 0x20 < unit < 0x7F and unit != 0x5C:
            out.append(chr(unit))
        else:
            out.append('\\u%04X' % unit)
    return ''.join(out)


def name_to_terminator(e):
    """The name field up to its first NUL unit, or by the stored length when
    the field holds none."""
    units = [e.name_raw[i:i + 2] for i in range(0, len(e.name_raw), 2)]
    if b'\0\0' in units:
        return b''.join(units[:units.index(b'\0\0')])
    return e.name_utf16


def clsid_bytes(text):
    if not text:
        return bytes(16)
    parts = text.split('-')
    data4 = bytes.fromhex(parts[3] + parts[4])
    return struct.pack('<IHH', int(parts[0], 16), int(parts[1], 16), int(parts[2], 16)) + data4


def entry(ole, sid):
    if ole.direntries[sid] is None:
        ole._load_direntry(sid)
    return ole.direntries[sid]


def children(ole, sid, seen):
    """In-order walk of the sibling tree below `sid` (left, self, right)."""
    out, stack = [], []
    node = entry(ole, sid).sid_child
    while stack or node != NOSTREAM:
        while node != NOSTREAM:
            if node in seen or node >= len(ole.direntries):
                raise ValueError('directory entry %d reached twice or out of range' % node)
            seen.add(node)
            stack.append(node)
            node = entry(ole, node).sid_left
        node = stack.pop()
        out.append(node)
        node = entry(ole, node).sid_right
    return out


def dump(ole, sid, depth, seen, lines):
    e = entry(ole, sid)
    kind = STGTY_STORAGE if e.entry_type == STGTY_ROOT else e.entry_type
    size = e.size if kind == STGTY_STREAM else 0
    line = '\t' * depth + escape(name_to_terminator(e))
    line += ' type=%d size=%d clsid=%s' % (kind, size, clsid_bytes(e.clsid).hex())
    line += ' state=%08x ctime=%016x mtime=%016x' % (e.dwUserFlags, e.createTime, e.modifyTime)
    if kind == STGTY_STREAM:
        try:
            data = ole._open(e.isectStart, e.size).read() if e.size else b''
            line += ' sha256=' + hashlib.sha256(data).hexdigest()
        except Exception as exc:  # olefile's own report of a damaged chain
            line += ' read-error'
            print('%s: %s' % (escape(e.name_utf16), exc), file=sys.stderr)
    lines.append(line)
    if kind == STGTY_STORAGE:
        for kid in children(ole, sid, seen):
            dump(ole, kid, depth + 1, seen, lines)


def main():
    if len(sys.argv) != 2:
        print('usage: olefile_dump.py FILE', file=sys.stderr)
        return 2
    ole = olefile.OleFileIO(sys.argv[1])
    for kind, message in ole.parsing_issues:
        print('olefile: %s: %s' % (kind.__name__, message), file=sys.stderr)
    lines = []
    dump(ole, 0, 0, {0}, lines)
    print('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main())
