"""stgunpack's output as the conformance tools read it: the listing (parsed
into a tree of elements, or split into the parts of a run's arguments), the
class line, the messages, the names the program makes of element names,
and the output tree read back.

The messages come from man/messages.txt, the table that the test
man_diagnostics keeps in step with the program's sources and its manual
page (read with that test's own reader, check_diagnostics.read_table). The
table shows each message as a line of the listing: "<file>: " or
"<name>: " at its start stands for the argument's or the element's name,
which the listing parser reads itself; a line that ends with another line's
text (a message, or the class line) is made of two texts, the first written
without a line end ("StgOpenStorage failed, trying chm version..."); every
other message ends with a line end, except the one that the manual page
says has none (WITHOUT_LINE_END). The parser needs the texts exactly as
printed, so a message holding a run of blanks (which the table counts as
one) would not be recognized; none does.
"""
import os
import re
import runpy
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAN = os.path.join(HERE, "..", "man")
TABLE = os.path.join(MAN, "messages.txt")


# --- The class line ---------------------------------------------------------

# What listing.cpp prints for an element's or the root's class; group 1 is
# the state bits.
CLASS_LINE = re.compile(
    r"CLSID=\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\} "
    r"State=0x([0-9A-F]{8}) reserved=0x[0-9A-F]{8}\n")
# An element's line: indent (group 1), name (2), class line (3).
ELEMENT = re.compile(r"(\t+)(.*?): (" + CLASS_LINE.pattern + ")", re.S)


def clsid_of(class_line):
    """The class id's 36 characters, without the braces."""
    return class_line[len("CLSID={"):len("CLSID={") + 36]


def state_of(class_line):
    return int(CLASS_LINE.match(class_line).group(1), 16)


def masked(class_line):
    """The class line with its state bits left out (None stays None)."""
    return None if class_line is None else CLASS_LINE.sub(
        lambda m: m.group(0).replace("State=0x" + m.group(1), "State=?"), class_line)


# --- The messages -----------------------------------------------------------

# Where the manual page says that the message has no line end (the table's
# lines cannot show it): the start of the message.
WITHOUT_LINE_END = ("Could not alloc memory for the Unicode filename",)
NAME_PREFIX = re.compile(r"^<[^<>]+>: ")
# A value or alternatives inside a message: the parser matches whole texts.
NOT_A_TEXT = re.compile(r"<[^<>]+>|\{[^{}]*\|[^{}]*\}")


def read_table(path=TABLE, program="stgunpack"):
    """The table's lines for `program`, blanks normalised."""
    check_diagnostics = runpy.run_path(os.path.join(MAN, "check_diagnostics.py"))
    return [line for _, line in check_diagnostics["read_table"](path)[program]]


def printed_texts(lines):
    """(messages as printed, the class line's text with X for its digits)
    from the table's lines (see above)."""
    bare = [NAME_PREFIX.sub("", line, count=1) for line in lines]
    class_texts = [t for t in bare if CLASS_LINE.fullmatch(t.replace("X", "0") + "\n")]
    if not class_texts:
        raise ValueError("%s: no class line" % TABLE)
    class_text = class_texts[0]
    whole = [t for t in bare if t != class_text]
    messages = []
    for t in whole:
        ends = [e for e in whole + [class_text] if e != t and t.endswith(e)]
        if ends:
            text = t[:-len(ends[0])]
        elif t.startswith(WITHOUT_LINE_END):
            text = t
        else:
            text = t + "\n"
        if not text or NOT_A_TEXT.search(text):
            raise ValueError("%s: %r: the listing parser cannot read this message" % (TABLE, t))
        if text not in messages:
            messages.append(text)
    for start in WITHOUT_LINE_END:
        if sum(m.startswith(start) for m in messages) != 1:
            raise ValueError("%s: not one message begins with %r" % (TABLE, start))
    return messages, class_text


MESSAGES, CLASS_TEXT = printed_texts(read_table())
ZERO_CLASS_LINE = CLASS_TEXT.replace("X", "0") + "\n"


def message(start):
    """The message (as printed) that begins with `start`: there must be one."""
    found = [m for m in MESSAGES if m.startswith(start)]
    if len(found) != 1:
        raise ValueError("%s: %d messages of stgunpack begin with %r" % (TABLE, len(found), start))
    return found[0]


TRYING_CHM = message("StgOpenStorage failed, trying chm version")  # no line end: what follows is on its line
NOT_OPENED_ARGUMENT = message("Could not open the ")  # the argument's file
STAT_FAILED = message("Stat failed")
CREATED_FILE = message("Created (file)")
EXISTS_FILE = message("Already exists (file)")
NOT_OPENED_FILE = message("Could not open (file)")
NOT_CREATED_FILE = message("Could not create (file)")
READ_ERROR = message("Read error (file)")
CREATED_DIRECTORY = message("Created (directory)")
EXISTS_DIRECTORY = message("Already exists (directory)")
NOT_OPENED_DIRECTORY = message("Could not open (directory)")
NOT_CREATED_DIRECTORY = message("Could not create (directory)")
UNKNOWN_OBJECT = message("unknown object")
LOCK_BYTES_OBJECT = message("unsupported ILockBytes object")
PROPERTY_STORAGE_OBJECT = message("unsupported property storage object")


def without_line_end(text):
    """A message as a line of the listing shows it."""
    return text[:-1] if text.endswith("\n") else text


# --- The names the program makes -------------------------------------------

def load_best_fit(path):
    """The platform's best-fit bytes for units outside code page 1252, from
    the probe's output (lines "{0xUUUU, 0xBB},")."""
    table = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"\{0x([0-9A-F]{4}), 0x([0-9A-F]{2})\},", line.strip())
            if m:
                table[int(m.group(1), 16)] = int(m.group(2), 16)
    return table


CP1252 = {}
for b in range(256):
    try:
        CP1252[ord(bytes([b]).decode("cp1252"))] = b
    except UnicodeDecodeError:
        CP1252[b] = b  # the five undefined bytes stand for U+0081 ... U+009D


def ansi_name(units, best_fit):
    return bytes(CP1252.get(u, best_fit.get(u, 0x3F)) for u in units)


def utf16_units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return struct.unpack("<%dH" % (len(data) // 2), data)


def clean(name):
    """The file name that the program makes of a converted name (bytes):
    control characters, bytes from 0x80 and <>|/\\" become dots."""
    return bytes(0x2E if (b < 32 or b >= 0x80 or b in b'<>|/\\"') else b for b in name)


def listing_name(units):
    """The name as the listing shows it: units up to U+00FF as characters,
    cut at the first unit above."""
    out = bytearray()
    for u in units:
        if u > 0xFF:
            break
        out.append(u)
    return bytes(out).decode("latin-1")


def windows_name_problem(name):
    """Why the Windows build does not make the entry `name` (cleaned bytes)
    that the POSIX build makes, or None. The rules are the platform's (the
    walker's DenotesNewEntryOnWindows, and what the file system refuses)."""
    if name in (b"", b".", b".."):
        return None  # neither build creates these
    if name.strip(b". ") == b"" or b":" in name or is_device_name(name):
        return "windows-no-new-entry"
    if b"?" in name or b"*" in name:
        return "windows-invalid-name"
    if name.rstrip(b". ") != name:
        return "windows-trailing-dots"
    return None


DEVICES = {b"CON", b"PRN", b"AUX", b"NUL", b"CONIN$", b"CONOUT$"} | {b"COM%d" % i for i in range(1, 10)} | \
    {b"LPT%d" % i for i in range(1, 10)}


def is_device_name(name):
    return name.split(b".")[0].rstrip(b" ").upper() in DEVICES


# --- The listing ------------------------------------------------------------

# What the parser makes of text that it does not understand.
UNPARSED = "UNPARSED "


class Node:
    def __init__(self, depth, name, class_line, line):
        self.depth, self.name, self.class_line, self.line = depth, name, class_line, line
        self.messages = []  # (text, line)
        self.children = []
        self.parent = None

    def path(self):
        names, node = [], self
        while node.parent is not None:
            names.append(node.name)
            node = node.parent
        return "/".join(reversed(names))


def parse_listing(text, argument):
    """The listing as a tree: the root (the argument's line) and its
    elements, each with the messages that follow it. Unparsable text becomes
    a message of its own, so that it shows in the comparison."""
    root = Node(0, argument, None, 1)
    pos = 0
    line = 1
    prefix = argument + ": "
    if text.startswith(prefix):
        pos = len(prefix)
    stack = [root]

    def advance(n):
        nonlocal pos, line
        line += text.count("\n", pos, pos + n)
        pos += n

    # The root's class line, or the messages in its place.
    m = CLASS_LINE.match(text, pos)
    while pos < len(text):
        at_line = line
        m = ELEMENT.match(text, pos) if text.startswith("\t", pos) else None
        if m:
            depth = len(m.group(1))
            node = Node(depth, m.group(2), m.group(3), at_line)
            while len(stack) > 1 and stack[-1].depth >= depth:
                stack.pop()
            node.parent = stack[-1]
            stack[-1].children.append(node)
            stack.append(node)
            advance(m.end() - m.start())
            continue
        m = CLASS_LINE.match(text, pos) if stack[-1] is root and root.class_line is None else None
        if m:
            root.class_line = m.group(0)
            advance(m.end() - m.start())
            continue
        for message in MESSAGES:
            if text.startswith(message, pos):
                stack[-1].messages.append((message, at_line))
                advance(len(message))
                break
        else:
            end = text.find("\n", pos)
            end = len(text) if end < 0 else end + 1
            stack[-1].messages.append((UNPARSED + text[pos:end], at_line))
            advance(end - pos)
    return root


def texts(node):
    return [m for m, _ in node.messages]


def elements(root):
    """The elements below `root` in listing order, each before its children."""
    out, stack = [], list(reversed(root.children))
    while stack:
        node = stack.pop()
        out.append(node)
        stack += reversed(node.children)
    return out


def split_listing(text, names):
    """Each argument's part of a listing, found by its line (the argument
    and ": " at the start of a line), in command-line order."""
    parts, starts, pos = {}, [], 0
    for name in names:
        at = text.find(name + ": ", pos) if pos == 0 and text.startswith(name + ": ") else \
            text.find("\n" + name + ": ", pos)
        if at < 0:
            starts.append(None)
            continue
        at = at if text.startswith(name + ": ", at) else at + 1
        starts.append(at)
        pos = at + len(name)
    ends = [s for s in starts if s is not None] + [len(text)]
    for name, start in zip(names, starts):
        if start is not None:
            parts[name] = text[start:next(e for e in ends if e > start)]
    return parts


# --- The output tree --------------------------------------------------------

def read_tree(root):
    """{relative path (bytes): file's bytes, or None for a directory} below
    `root` ({} when there is nothing)."""
    tree = {}
    broot = os.fsencode(root)
    for dirpath, dirnames, filenames in os.walk(broot):
        rel = os.path.relpath(dirpath, broot)
        for d in dirnames:
            tree[os.path.normpath(os.path.join(rel, d))] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                tree[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return tree
