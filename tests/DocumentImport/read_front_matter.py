#!/usr/bin/env python3
"""Prints, for each note named on the command line, its YAML front matter as one JSON line,
read the way a YAML library reads it. Used by the import tests."""
import json
import sys

import yaml

for path in sys.argv[1:]:
    with open(path, encoding="utf-8", newline="") as note:
        text = note.read()
    # The block between the opening "---" line and the next "---" line.
    assert text.startswith("---\n"), path
    end = text.index("\n---\n", 3)
    print(json.dumps(yaml.safe_load(text[4 : end + 1]), ensure_ascii=False))
