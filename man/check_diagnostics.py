#!/usr/bin/python3
"""Checks the DIAGNOSTICS sections of the manual pages against the programs.

messages.txt lists every line that dsvd and stgunpack can print. This script
  1. collects the message texts from the programs' sources (the string
     literals of the statements that print, file by file, see SOURCES) and
     fails for each text that no line of the table holds;
  2. fails for each line of the table that is not made of those texts, of
     values (<word>, numbers) and of the table's {a|b} notation, so that a
     message the sources no longer print leaves the table;
  3. renders each page with man(1) and fails for each line of the table that
     its DIAGNOSTICS section does not show.
Runs of blanks count as one blank everywhere.

Usage: check_diagnostics.py --sources DIR --table messages.txt PROGRAM=PAGE ...
"""
import argparse
import os
import re
import subprocess
import sys

# Per program: the source files that print its messages, and a pattern that
# picks the printing statements of each (their string literals are the texts).
SOURCES = {
    "dsvd": [
        ("dsvd/dsvd.cpp", r"kStandardOutput"),
        ("dsvd/hb_reader.cpp", r"\bRefused\(|\bListLine\(\)"),
        ("recordio/units.cpp", r"\bFail\("),
        ("recordio/formatted_read.cpp", r"\bFailure\("),
        ("recordio/write_statement.cpp", r"\bFail\(|\bWriteStatement ws\("),
        ("recordio/failure_report.cpp", r"\btext\.Add\(|\bkAgain\[\]"),
        ("platform/posix/file_bytes.cpp", r"\bFailInSignalHandler\("),
        ("recordio/signals.cpp", r"\bmessage ="),
    ],
    "stgunpack": [
        ("stgunpack/stgunpack.cpp", r"\bWrite\("),
        ("stgunpack/walk_storage.cpp", r"\bWrite\(|\bfputs\("),
        ("stgunpack/copy_stream.cpp", r"\bWrite\("),
        ("stgunpack/listing.cpp", r"\bprintf\("),
    ],
}

TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"'      # string literal
                   r"|'(?:[^'\\\n]|\\.)*'"     # character literal
                   r"|//[^\n]*|/\*[\s\S]*?\*/"  # comments
                   r"|[;{}]"                   # statement ends
                   r"|[^\"'/;{}]+|/")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}
PRINTF_HEX = re.compile(r"%(\d+)(?:\.\d+)?X")
# What a table line may hold besides the sources' texts.
VALUE = re.compile(r"<[^<>]+>|\d+|[ {|}]")


def normal(text):
    return " ".join(text.split())


def unescape(literal):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), literal[1:-1])


def statements(source):
    """(code, [literal texts]) per statement; comments dropped."""
    code, literals = [], []
    for token in TOKEN.findall(source):
        if token.startswith("//") or token.startswith("/*"):
            continue
        if token in (";", "{", "}"):
            yield "".join(code), literals
            code, literals = [], []
        elif token.startswith('"'):
            literals.append(unescape(token))
            code.append('""')
        else:
            code.append(token)
    yield "".join(code), literals


def source_texts(root, program):
    """Every message text of `program` in its sources, blanks normalised."""
    texts = set()
    for path, pattern in SOURCES[program]:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            source = f.read()
        found = False
        for code, literals in statements(source):
            if not re.search(pattern, code):
                continue
            for literal in literals:
                # A printf hexadecimal field of width w shows as w X's.
                text = normal(PRINTF_HEX.sub(lambda m: "X" * int(m.group(1)), literal))
                if text:
                    texts.add(text)
                    found = True
        if not found:
            raise SystemExit("%s: no statement matches %r: update SOURCES in %s"
                             % (path, pattern, os.path.basename(__file__)))
    return texts


def read_table(path):
    """{program: [(line number, message)]}. The conformance tools read the
    table through this function too (conformance/listing.py)."""
    table, program = {}, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("["):
                program = line.strip()[1:-1]
                table[program] = []
            else:
                table[program].append((number, normal(line)))
    return table


def made_of(message, texts):
    """Whether `message` is a sequence of the texts and VALUE tokens."""
    reachable = [False] * (len(message) + 1)
    reachable[0] = True
    for i in range(len(message)):
        if not reachable[i]:
            continue
        for text in texts:
            if message.startswith(text, i):
                reachable[i + len(text)] = True
        m = VALUE.match(message, i)
        if m:
            reachable[m.end()] = True
    return reachable[len(message)]


def diagnostics_section(page):
    """The DIAGNOSTICS section of the page as man(1) renders it, normalised."""
    env = dict(os.environ, MANWIDTH="250", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    out = subprocess.run(["man", "--no-hyphenation", "--no-justification", "-l", page],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    text = re.sub(r".\x08", "", out.stdout.decode("utf-8"))
    text = re.sub(r"\x1b\[[0-9;]*m", "", text)
    section, inside = [], False
    for line in text.splitlines():
        if line and not line[0].isspace():
            inside = line.strip() == "DIAGNOSTICS"
        elif inside:
            section.append(line)
    if not section:
        raise SystemExit("%s: no DIAGNOSTICS section" % page)
    return normal("\n".join(section))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sources", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("pages", nargs="+", metavar="PROGRAM=PAGE")
    args = parser.parse_args()
    table = read_table(args.table)
    failures = []
    for spec in args.pages:
        program, page = spec.split("=", 1)
        entries = table.get(program, [])
        texts = source_texts(args.sources, program)
        printed = [message for _, message in entries]
        for text in sorted(texts):
            if not any(text in line for line in printed):
                failures.append("%s prints %r, which no line of [%s] in %s holds"
                                % (program, text, program, args.table))
        for number, message in entries:
            if not made_of(message, texts):
                failures.append("%s:%d: %r is not made of texts that %s prints"
                                % (args.table, number, message, program))
        section = diagnostics_section(page)
        for number, message in entries:
            if message not in section:
                failures.append("%s: DIAGNOSTICS does not show %r (%s:%d)"
                                % (page, message, args.table, number))
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("every message of %s is in the table and in its page"
          % " and ".join(spec.split("=", 1)[0] for spec in args.pages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
