#!/usr/bin/env python3
"""Compares the cell texts our text reader gives for the CSV/TSV fixtures in csv/ with those of
pandoc's CSV reader (`pandoc -f csv -t json`; TSV through `-f tsv`). Run by hand:

    tests/peer/csv_against_pandoc.py build/tests/delimited_cells

Cells are compared after collapsing white-space runs to one space, because pandoc turns a
field's text into words and spaces. pandoc makes every row as wide as the header row (short
rows padded, extra fields dropped), while our rows keep their own fields (the table writer pads
to the widest row); that difference is reported, not counted. pandoc 2.17 reads no TSV, so TSV
fixtures are only printed.
"""
import json
import pathlib
import re
import subprocess
import sys


def inline_text(inlines):
    out = []
    for node in inlines:
        kind = node["t"]
        if kind == "Str":
            out.append(node["c"])
        elif kind in ("Space",):
            out.append(" ")
        elif kind in ("SoftBreak", "LineBreak"):
            out.append("\n")
        elif kind in ("Quoted",):
            out.append('"' + inline_text(node["c"][1]) + '"')
        else:
            out.append(inline_text(node.get("c", [])) if isinstance(node.get("c"), list) else "")
    return "".join(out)


def cell_text(cell):
    blocks = cell[4]
    return "\n".join(inline_text(block["c"]) for block in blocks if block["t"] in ("Plain", "Para"))


def pandoc_rows(path, reader):
    document = json.loads(subprocess.run(["pandoc", "-f", reader, "-t", "json", str(path)], check=True,
                                         capture_output=True, text=True).stdout)
    table = next(block for block in document["blocks"] if block["t"] == "Table")
    head, bodies = table["c"][3], table["c"][4]
    rows = [row[1] for row in head[1]]
    for body in bodies:
        rows += [row[1] for row in body[3]]
    return [[cell_text(cell) for cell in row] for row in rows]


def normalized(rows):
    return [[re.sub(r"\s+", " ", cell).strip() for cell in row] for row in rows]


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/tests/delimited_cells"
    failures = 0
    for path in sorted((pathlib.Path(__file__).parent / "csv").iterdir()):
        tsv = path.suffix == ".tsv"
        ours = json.loads(subprocess.run([program, str(path), "\t" if tsv else ","], check=True,
                                         capture_output=True, text=True).stdout)
        if tsv:
            print(f"ours    {path.name}: {json.dumps(ours, ensure_ascii=False)} (pandoc 2.17 reads no TSV)")
            continue
        theirs = pandoc_rows(path, "csv")
        width = len(ours[0])
        shaped = [(row + [""] * width)[:width] for row in ours]
        dropped = sum(max(0, len(row) - width) for row in ours)
        same = normalized(shaped) == normalized(theirs)
        failures += not same
        note = f" (pandoc drops {dropped} field(s) beyond the header's width; ours keeps them)" if dropped else ""
        print(f"{'same' if same else 'DIFFERENT'}  {path.name}{note}")
        if not same:
            print("  ours:  ", json.dumps(shaped, ensure_ascii=False))
            print("  pandoc:", json.dumps(theirs, ensure_ascii=False))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
