#!/usr/bin/python3
"""Tests of the differential runner's rules (differential.py, no Wine
needed): how an element that only the platform lists is judged, on a whole
file with Wine's listing made up for each case; and the damaged files of
../shared/differential-cases, with the listings both builds gave for them,
each sorted into an expected kind (skipped when that directory is absent).

Run: /usr/bin/python3 -m unittest differential_test   (from conformance/)
"""
import os
import unittest

from differential import EXPECTED, KINDS, FileCheck
from listing import load_best_fit
from ole_confirm import OleView

HERE = os.path.dirname(os.path.abspath(__file__))
BEST_FIT = load_best_fit(os.path.join(HERE, "..", "platform", "win32_stand_in", "cp1252_best_fit.inc"))
NESTED = os.path.join(HERE, "..", "examples", "nested.cfb")
CASES = os.path.join(HERE, "..", "..", "shared", "differential-cases")

NONE = "CLSID={00000000-0000-0000-0000-000000000000} State=0x00000000 reserved=0x00000000"
DOC = "CLSID={00020906-0000-0000-C000-000000000046} State=0x00000000 reserved=0x00000000"
NOTES = "CLSID={00020303-0000-0000-C000-000000000046} State=0x00000000 reserved=0x00000000"


def element(depth, name, clsid, message):
    return "\t" * depth + "%s: %s\n%s\n" % (name, clsid, message)


# The native listing of examples/nested.cfb.
NESTED_LISTING = ("nested.cfb: %s\n" % DOC + element(1, "Log", NONE, "Created (file)")
                  + element(1, "Notes", NOTES, "Created (directory)")
                  + element(2, "Empty", NONE, "Created (directory)")
                  + element(2, "Readme", NONE, "Created (file)")
                  + element(1, "Contents", NONE, "Created (file)")
                  + element(1, "Pictures", NONE, "Created (directory)")
                  + element(2, "Picture 1", NONE, "Created (file)")
                  + element(2, "Thumbnails", NONE, "Created (directory)")
                  + element(3, "Small", NONE, "Created (file)"))


def kinds(name, path, native, windows):
    result = {"native": native, "native status": 0, "native tree": {}, "windows": windows, "windows tree": {}}
    check = FileCheck(name, result, OleView(path), BEST_FIT)
    check.run()
    return list(check.kinds)


class WineOnlyElement(unittest.TestCase):
    """An element that Wine lists under the root of nested.cfb and native
    does not: a gap where an entry of the file bears its name, wherever it
    lies; a kind of its own (Wine's stale data) where none does."""

    def test_cases(self):
        cases = [
            ("nothing more", "", ["same"]),
            ("a name that no entry bears", element(1, "EncryptedPackage", NONE, "Created (file)"),
             ["wine-stale-entry"]),
            ("a name of an entry of another storage", element(1, "Readme", NONE, "Created (file)"),
             ["native-lists-fewer"]),
            ("a name of an entry of another storage, another class", element(1, "Small", NOTES, "Created (file)"),
             ["native-lists-fewer"]),
        ]
        for what, extra, expected in cases:
            with self.subTest(what):
                self.assertEqual(expected, kinds("nested.cfb", NESTED, NESTED_LISTING, NESTED_LISTING + extra))


# The damaged files of the shared cases, each with the kind it shows, and
# the listings that the native build and the Windows build under Wine gave
# for it (testdata/NAME.native, NAME.windows). Wine's listing of the last is
# the one its README tells of, Wine having run files holding a stream
# "EncryptedPackage" before it: the runs recorded here listed it as native
# does, or listed the root again.
SHARED = [
    ("entry-through-empty-links.cfb", "wine-through-empty-entry"),
    ("root-its-own-child.cfb", "wine-root-own-child"),
    ("wine-stale-entry-past-end.cfb", "wine-stale-entry"),
]


def recorded(name, side):
    with open(os.path.join(HERE, "testdata", "%s.%s" % (name, side)), encoding="latin-1", newline="") as f:
        return f.read()


@unittest.skipUnless(os.path.isdir(CASES), "../shared/differential-cases is absent")
class SharedCases(unittest.TestCase):
    def test_each_is_sorted_into_expected_kinds(self):
        for name, kind in SHARED:
            with self.subTest(name):
                got = kinds(name, os.path.join(CASES, name), recorded(name, "native"), recorded(name, "windows"))
                self.assertIn(kind, got)
                self.assertEqual([], [k for k in got if KINDS[k][0] != EXPECTED], got)


if __name__ == "__main__":
    unittest.main()
