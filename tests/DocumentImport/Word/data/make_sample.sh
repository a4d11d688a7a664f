#!/usr/bin/env bash
# Remakes sample.docx from sample.fodt with LibreOffice Writer (and its formula module), the
# way the committed file was made. Run by hand; the tests only read the committed file.
set -euo pipefail
cd "$(dirname "$0")"
command -v soffice >/dev/null || { echo "需要 LibreOffice：apt-get install libreoffice-writer-nogui libreoffice-math-nogui"; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice -env:UserInstallation="file://$profile" --headless --convert-to docx --outdir . sample.fodt
