"""The comparison rule of dsvd_under_wine.py, on made-up runs: what counts as
the same result on both platforms, and what does not."""
import signal
import unittest

import dsvd_under_wine as d
from wine_run import Run

MATRIX = b"matrix\n"
OLD = b"old line 1\nold line 2\n"
RESULTS = b"   Dimension 1 X 1\n U = \n    0.10000000E+01\n"


def run(status, out=b"", err=""):
    return Run(status, 0.0, out, err)


class CompareTest(unittest.TestCase):
    def test_cases(self):
        # (trace, native run, Windows run, native files, Windows files,
        #  files before the run, whether they count as the same)
        crlf = RESULTS.replace(b"\n", b"\r\n")
        cases = [
            ("results written with CR LF", run(0), run(0),
             {"mx4fsvd": MATRIX, "svd_mxs": RESULTS}, {"mx4fsvd": MATRIX, "svd_mxs": crlf},
             {"mx4fsvd": MATRIX}, True),
            ("results written with LF on Windows", run(0), run(0),
             {"mx4fsvd": MATRIX, "svd_mxs": RESULTS}, {"mx4fsvd": MATRIX, "svd_mxs": RESULTS},
             {"mx4fsvd": MATRIX}, False),
            ("results with a CR too many", run(0), run(0),
             {"svd_mxs": RESULTS}, {"svd_mxs": crlf.replace(b"\r\n", b"\r\r\n", 1)}, {}, False),
            ("old results kept as they were by a refusal", run(0, b"SORRY\n"), run(0, b"SORRY\r\n"),
             {"mx4fsvd": MATRIX, "svd_mxs": OLD}, {"mx4fsvd": MATRIX, "svd_mxs": OLD},
             {"mx4fsvd": MATRIX, "svd_mxs": OLD}, True),
            ("old results rewritten with CR LF where the native build kept them", run(0), run(0),
             {"svd_mxs": OLD}, {"svd_mxs": OLD.replace(b"\n", b"\r\n")}, {"svd_mxs": OLD}, False),
            ("matrix changed by the Windows build", run(0), run(0),
             {"mx4fsvd": MATRIX}, {"mx4fsvd": MATRIX.replace(b"\n", b"\r\n")}, {"mx4fsvd": MATRIX}, False),
            ("a results file only on Windows", run(1), run(1),
             {"mx4fsvd": MATRIX}, {"mx4fsvd": MATRIX, "svd_mxs": b""}, {"mx4fsvd": MATRIX}, False),
            ("refusal line with LF on Windows", run(0, b"SORRY\n"), run(0, b"SORRY\n"), {}, {}, {}, False),
            ("failure report with CR LF, abort as status 3",
             run(-signal.SIGABRT, err="fmt: end of file\n"), run(3, err="fmt: end of file\r\n"), {}, {}, {}, True),
            ("abort on one side only", run(-signal.SIGABRT), run(1), {}, {}, {}, False),
            ("different statuses", run(0), run(1), {}, {}, {}, False),
        ]
        for trace, native, windows, native_files, windows_files, before, same in cases:
            with self.subTest(trace):
                problems = d.compare(native, windows, native_files, windows_files, before)
                self.assertEqual(same, not problems, problems)


class ExampleVariantsTest(unittest.TestCase):
    def test_each_variant_changes_what_its_name_says(self):
        import os
        import tempfile
        example = (b"Title" + b" " * 67 + b"KEY     \n"
                   b"             5             1             1             3             0\n"
                   b"RUA                        5             4            10             0\n"
                   b"(5I4)           (10I3)          (4E16.8)                                        \n"
                   b"   1   4   6   9  11\n"
                   b"  1  3  5  2  4  1  3  5  2  5\n"
                   b"  0.40000000E+01 -0.10000000E+01  0.20000000E+01  0.30000000E+01\n"
                   b"  0.50000000E+00  0.10000000E+01  0.70000000E+01 -0.25000000E+01\n"
                   b"  0.60000000E+01  0.15000000E+01\n")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "small.rua")
            with open(path, "wb") as f:
                f.write(example)
            variants = {name: (matrix, old) for name, matrix, old in d.example_variants(path)}
        counts = {name: m.split(b"\n")[2] for name, (m, _) in variants.items()
                  if m is not None and m.count(b"\n") >= 3}
        self.assertEqual(example, variants["example"][0])
        self.assertEqual(b"RUA" + b" " * 11 + b"%14d%14d%14d%14d" % (5, 500, 10, 0), counts["too_many_columns"])
        self.assertEqual(b"RUA" + b" " * 11 + b"%14d%14d%14d%14d" % (5, 4, 250001, 0), counts["too_many_entries"])
        self.assertEqual(b"RUA" + b" " * 11 + b"%14d%14d%14d%14d" % (501, 4, 10, 0), counts["rows_out_of_range"])
        self.assertIn(b" 0.70000000E+999", variants["entry_beyond_double"][0])
        self.assertEqual(len(example), len(variants["entry_beyond_double"][0]))
        self.assertIsNone(variants["missing_matrix"][0])
        self.assertEqual(variants["too_many_columns"][0], variants["refusal_keeps_old_results"][0])
        self.assertIsNotNone(variants["refusal_keeps_old_results"][1])


if __name__ == "__main__":
    unittest.main()
