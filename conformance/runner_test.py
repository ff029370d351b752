#!/usr/bin/python3
"""Tests of the conformance runner's own machinery (no Wine needed): the
rule that tells a Wine start failure from a crash or a difference, the
retry, the watchdog's limit on processor time, and the splitting of one
batch's listing into its files' parts. A stand-in for Wine (a small shell
script given as wine_run.WINE) plays each case.

Run: /usr/bin/python3 -m unittest runner_test   (from conformance/)
"""
import os
import shutil
import sys
import tempfile
import unittest

import wine_run
from listing import CREATED_FILE, NOT_OPENED_ARGUMENT, TRYING_CHM, split_listing

# What Wine writes on standard error: at start-up failures, and when the
# program it runs crashes (then the program's output may be lost too).
NOT_OWNED = "wine: '/tmp/prefix' is not owned by you\n"
NOT_A_DIRECTORY = "wine: cannot use directory /tmp/prefix : Not a directory\n"
NO_PROGRAM = 'wine: failed to open "/tmp/x.exe": c0000135\n'
CLIENT_ERROR = "wine client error:0: version mismatch 762/760.\n"
CRASH = ("wine: Unhandled page fault on write access to 0000000000000000 at address "
         "00000001400015AC (thread 0428), starting debugger...\n")


class StartFailureRule(unittest.TestCase):
    def test_cases(self):
        cases = [
            (1, NOT_OWNED, b"", True),
            (1, NOT_A_DIRECTORY, b"", True),
            (53, NO_PROGRAM, b"", True),
            (1, CLIENT_ERROR, b"", True),
            (5, CRASH, b"", False),          # our program crashed: a failure to report, not to retry
            (1, NOT_OWNED + CRASH, b"", False),
            (0, NOT_OWNED, b"", False),      # the program ran to its end
            (1, "", b"", True),              # nothing written at all: the program never ran
            (0, "", b"", False),
            (1, "", b"f.doc: listing\n", False),  # the program ran, and its status is a difference
            (1, "some output of the program\n", b"", False),
        ]
        for status, stderr, stdout, expected in cases:
            with self.subTest(status=status, stderr=stderr, stdout=stdout):
                self.assertEqual(expected, wine_run.start_failed(status, stdout, stderr))


class FakeWine(unittest.TestCase):
    """Runs run_windows with a stand-in for Wine that answers each call with
    the next line of a script: "fail <text>" writes text to standard error
    and ends with status 1, "crash" writes CRASH and ends with 5, anything
    else is written to standard output, status 0."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.calls = os.path.join(self.dir, "calls")
        self.script = os.path.join(self.dir, "answers")
        fake = os.path.join(self.dir, "wine")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n"
                    "n=$(( $(cat '%s' 2>/dev/null || echo 0) + 1 )); echo $n > '%s'\n"
                    "line=$(sed -n \"${n}p\" '%s')\n"
                    "case \"$line\" in\n"
                    "  fail*) printf '%%s\\n' \"${line#fail }\" >&2; exit 1;;\n"
                    "  crash) printf '%%s' \"%s\" >&2; exit 5;;\n"
                    "  *) printf '%%s\\n' \"$line\"; exit 0;;\n"
                    "esac\n" % (self.calls, self.calls, self.script, CRASH.replace('"', '\\"')))
        os.chmod(fake, 0o755)
        self.saved, wine_run.WINE = wine_run.WINE, fake

    def tearDown(self):
        wine_run.WINE = self.saved
        shutil.rmtree(self.dir)

    def answers(self, *lines):
        with open(self.script, "w") as f:
            f.write("\n".join(lines) + "\n")

    def run_fake(self):
        return wine_run.run_windows("stgunpack.exe", ["a.cfb"], self.dir, self.dir,
                                    os.path.join(self.dir, "windows.out"), limit=600, label="a.cfb")

    def count(self):
        with open(self.calls) as f:
            return int(f.read())

    def test_a_start_failure_is_retried_once_and_said_so(self):
        self.answers("fail " + NOT_OWNED.strip(), "a.cfb: listing")
        from io import StringIO
        saved, sys.stdout = sys.stdout, StringIO()
        try:
            run = self.run_fake()
            said = sys.stdout.getvalue()
        finally:
            sys.stdout = saved
        self.assertEqual(2, self.count())
        self.assertEqual(0, run.status)
        self.assertEqual(b"a.cfb: listing\n", run.stdout)
        self.assertIn("Wine did not start the Windows build (a.cfb)", said)
        self.assertIn("retrying once", said)

    def test_a_second_start_failure_fails_naming_wine(self):
        self.answers("fail " + NOT_A_DIRECTORY.strip(), "fail " + NOT_A_DIRECTORY.strip(), "a.cfb: listing")
        from io import StringIO
        saved, sys.stdout = sys.stdout, StringIO()
        try:
            with self.assertRaises(wine_run.WineStartFailure) as raised:
                self.run_fake()
        finally:
            sys.stdout = saved
        self.assertEqual(2, self.count())
        self.assertIn("Wine did not start the Windows build (a.cfb) twice in a row", str(raised.exception))
        self.assertIn("cannot use directory", str(raised.exception))

    def test_a_crash_of_the_program_is_not_retried(self):
        self.answers("crash", "a.cfb: listing")
        run = self.run_fake()
        self.assertEqual(1, self.count())
        self.assertEqual(5, run.status)


class Watchdog(unittest.TestCase):
    def test_processor_time_limit_ends_a_loop(self):
        # The program spins for ever: only the processor-time limit can end
        # it (the wall-clock limit is far away).
        d = tempfile.mkdtemp()
        try:
            run = wine_run.run_watched([sys.executable, "-c", "while True: pass"], d, dict(os.environ),
                                       os.path.join(d, "out"), os.path.join(d, "err"), limit=3600,
                                       progress=lambda pid: None, cpu_limit=lambda state: 0.5)
        finally:
            shutil.rmtree(d)
        self.assertTrue(run.timed_out)

    def test_a_program_that_ends_is_not_ended(self):
        d = tempfile.mkdtemp()
        try:
            run = wine_run.run_watched([sys.executable, "-c", "print('done')"], d, dict(os.environ),
                                       os.path.join(d, "out"), os.path.join(d, "err"), limit=3600,
                                       progress=lambda pid: None, cpu_limit=lambda state: 60)
        finally:
            shutil.rmtree(d)
        self.assertFalse(run.timed_out)
        self.assertEqual(0, run.status)
        self.assertEqual(b"done\n", run.stdout)


class SplitListing(unittest.TestCase):
    def test_cases(self):
        a = "a.cfb: CLSID=... \n\tb.cfb: CLSID=...\n" + CREATED_FILE
        b = "b.cfb: " + TRYING_CHM + NOT_OPENED_ARGUMENT
        c = "c.cfb: CLSID=...\n"
        cases = [
            ("three files", a + b + c, ["a.cfb", "b.cfb", "c.cfb"], {"a.cfb": a, "b.cfb": b, "c.cfb": c}),
            # An element named like a later argument stays in its file's part.
            ("an element with an argument's name", a + c, ["a.cfb", "b.cfb", "c.cfb"], {"a.cfb": a, "c.cfb": c}),
            ("output lost after the first file", a, ["a.cfb", "b.cfb"], {"a.cfb": a}),
            ("nothing", "", ["a.cfb"], {}),
        ]
        for what, text, names, expected in cases:
            with self.subTest(what):
                self.assertEqual(expected, split_listing(text, names))


if __name__ == "__main__":
    unittest.main()
