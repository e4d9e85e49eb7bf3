#!/usr/bin/env python3
"""docs/architecture.md's table of where each name lives, held against the sources: every row
names a file that exists and holds the name as a word, so a name that moves, or goes, without the
table following fails here. Also checks the table's own shape: a table this test could not read
would otherwise pass by checking nothing.

usage: architecture_names_test.py DOC SOURCE_ROOT
"""
import re
import sys
import unittest

ROW = re.compile(r"^\| `([A-Za-z_][A-Za-z0-9_]*)` \| `([^`]+)` \| [^|]+ \|$")
SECTION = "## Where each name lives"

# Set by main() from the arguments.
DOC = ""
ROOT = ""


def table_rows(text):
    """The rows of the section's table, as (name, path, line number)."""
    rows = []
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == SECTION
            continue
        if inside and line.startswith("| `"):
            match = ROW.match(line)
            if not match:
                raise ValueError(f"line {number} is not a row of the form | `name` | `path` | as |")
            rows.append((match.group(1), match.group(2), number))
    return rows


class ArchitectureNamesTest(unittest.TestCase):
    def setUp(self):
        with open(DOC, encoding="utf-8") as doc:
            self.rows = table_rows(doc.read())

    def test_the_table_is_there(self):
        self.assertGreater(len(self.rows), 100, "the table of names was not found or is cut short")
        names = [name for name, _, _ in self.rows]
        self.assertEqual(len(names), len(set(names)), "a name stands in the table twice")

    def test_every_name_is_where_the_table_says(self):
        wrong = []
        for name, path, number in self.rows:
            try:
                with open(f"{ROOT}/{path}", encoding="utf-8", errors="replace") as source:
                    text = source.read()
            except OSError:
                wrong.append(f"line {number}: {path} does not exist (for {name})")
                continue
            if not re.search(rf"\b{re.escape(name)}\b", text):
                wrong.append(f"line {number}: {name} is not in {path}")
        self.assertEqual(wrong, [], "\n".join(wrong))


class TableReadingTest(unittest.TestCase):
    """The reader itself, on small documents: what counts as a row, and what is refused."""

    def test_rows_only_from_the_section(self):
        text = "\n".join([
            "## Other", "| `Elsewhere` | `src/a.h` | type |",
            SECTION, "| name | where | as |", "|---|---|---|", "| `Here` | `src/b.h` | type |",
            "## After", "| `Later` | `src/c.h` | type |",
        ])
        self.assertEqual(table_rows(text), [("Here", "src/b.h", 6)])

    def test_a_malformed_row_is_refused(self):
        with self.assertRaises(ValueError):
            table_rows(SECTION + "\n| `Name` | src/not-quoted.h | type |\n")


def main():
    global DOC, ROOT
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    DOC, ROOT = sys.argv[1], sys.argv[2]
    program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=1)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
