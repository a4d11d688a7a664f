#!/usr/bin/env bash
# Remakes the rich-text fixtures from sample.fodt with LibreOffice Writer, the way the
# committed files were made: RTF, OpenDocument, Word 97 and Word 2003 XML. The .rtfd folder is
# written by make_rtfd.py (its TXT.rtf and picture). Run by hand; the tests only read the committed files.
set -euo pipefail
cd "$(dirname "$0")"
command -v soffice >/dev/null || { echo "需要 LibreOffice：apt-get install libreoffice-writer-nogui"; exit 1; }
profile=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$profile" "$out"' EXIT
run() { soffice -env:UserInstallation="file://$profile" --headless --convert-to "$1" --outdir "$out" sample.fodt >/dev/null; }
run rtf
run odt
run 'doc:MS Word 97'
run 'xml:MS Word 2003 XML'
cp "$out/sample.rtf" "$out/sample.odt" "$out/sample.doc" .
cp "$out/sample.xml" sample.wordml
python3 make_rtfd.py
