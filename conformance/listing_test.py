#!/usr/bin/python3
"""Tests of listing.py: the messages made from a table's lines, the listing
parsed into a tree, and the names the program makes.

Run: /usr/bin/python3 -m unittest listing_test   (from conformance/)
"""
import unittest

import listing
from listing import (CREATED_DIRECTORY, CREATED_FILE, READ_ERROR, TRYING_CHM, UNPARSED, ZERO_CLASS_LINE, clean,
                     listing_name, parse_listing, texts, windows_name_problem)

CLASS_TEXT = "CLSID={XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} State=0xXXXXXXXX reserved=0xXXXXXXXX"
WITHOUT_LINE_END = listing.WITHOUT_LINE_END[0]


class PrintedTexts(unittest.TestCase):
    def test_made_up_table(self):
        lines = [
            "<file>: " + CLASS_TEXT,
            "<name>: " + CLASS_TEXT,
            "<file>: Tried again..." + CLASS_TEXT,   # a text, then the class line
            "<file>: Tried again...Not opened",       # the same text, then a message
            "<file>: Not opened",
            "<file>: " + WITHOUT_LINE_END + " here",
            "Made (file)",
        ]
        messages, class_text = listing.printed_texts(lines)
        self.assertEqual(CLASS_TEXT, class_text)
        self.assertEqual(["Tried again...", "Not opened\n", WITHOUT_LINE_END + " here", "Made (file)\n"], messages)

    def test_refused(self):
        cases = [
            ("no class line", ["Made (file)", WITHOUT_LINE_END]),
            ("a value inside", [CLASS_TEXT, "Made <n> files", WITHOUT_LINE_END]),
            ("alternatives", [CLASS_TEXT, "Made {file|directory}", WITHOUT_LINE_END]),
            ("no message without a line end", [CLASS_TEXT, "Made (file)"]),
        ]
        for what, lines in cases:
            with self.subTest(what), self.assertRaises(ValueError):
                listing.printed_texts(lines)

    def test_class_line(self):
        self.assertEqual(CLASS_TEXT.replace("X", "0") + "\n", ZERO_CLASS_LINE)
        self.assertEqual(0, listing.state_of(ZERO_CLASS_LINE))


class ParseListing(unittest.TestCase):
    def test_tree(self):
        element = ": " + ZERO_CLASS_LINE
        text = ("x.chm: " + TRYING_CHM + ZERO_CLASS_LINE
                + "\ta" + element + CREATED_DIRECTORY
                + "\t\tb" + element + CREATED_FILE + READ_ERROR
                + "\tc" + element + "something else\n" + CREATED_FILE)
        root = parse_listing(text, "x.chm")
        self.assertEqual(ZERO_CLASS_LINE, root.class_line)
        self.assertEqual([TRYING_CHM], texts(root))
        a, c = root.children
        (b,) = a.children
        # (node, depth, path, line, messages)
        cases = [
            (a, 1, "a", 2, [(CREATED_DIRECTORY, 3)]),
            (b, 2, "a/b", 4, [(CREATED_FILE, 5), (READ_ERROR, 6)]),
            (c, 1, "c", 7, [(UNPARSED + "something else\n", 8), (CREATED_FILE, 9)]),
        ]
        for node, depth, path, line, messages in cases:
            with self.subTest(path):
                self.assertEqual((depth, path, line, messages), (node.depth, node.path(), node.line, node.messages))

    def test_elements_in_listing_order(self):
        # A storage's elements before its next sibling, and a nesting deeper
        # than the interpreter's recursion limit.
        element = ": " + ZERO_CLASS_LINE
        depths = [1, 2, 3, 2, 1, 2] + list(range(2, 1502))
        text = "x.cfb: " + ZERO_CLASS_LINE + "".join(
            "\t" * d + "e%d" % i + element + CREATED_DIRECTORY for i, d in enumerate(depths))
        found = listing.elements(parse_listing(text, "x.cfb"))
        self.assertEqual(["e%d" % i for i in range(len(depths))], [n.name for n in found])
        self.assertEqual(depths, [n.depth for n in found])


class Names(unittest.TestCase):
    def test_listing_name(self):
        cases = [
            ([], ""),
            ([0x41, 0xE9, 0xFF], "A\u00e9\u00ff"),
            ([0x41, 0x100, 0x42], "A"),   # cut at the first unit above U+00FF
        ]
        for units, name in cases:
            with self.subTest(name=name):
                self.assertEqual(name, listing_name(units))

    def test_clean(self):
        self.assertEqual(b"a.b..c.d.e.f..g", clean(b'a<b>|c/d\\e"f\x01\x80g'))

    def test_windows_name_problem(self):
        cases = [
            (b"a.b", None),
            (b"..", None),
            (b"CON", "windows-no-new-entry"),
            (b"con.txt", "windows-no-new-entry"),
            (b"LPT1 .x", "windows-no-new-entry"),
            (b"COM0", None),
            (b"a:b", "windows-no-new-entry"),
            (b". .", "windows-no-new-entry"),
            (b"a?", "windows-invalid-name"),
            (b"a*", "windows-invalid-name"),
            (b"a. ", "windows-trailing-dots"),
        ]
        for name, problem in cases:
            with self.subTest(name=name):
                self.assertEqual(problem, windows_name_problem(name))


if __name__ == "__main__":
    unittest.main()
