#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the application window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
if [[ -x build/quillet-app ]]; then
    exec build/quillet-app "$@"
fi
echo "应用窗口尚未完成：已构建全部模块。现有的程序："
for program in build/quillet build/bench/*; do
    [[ -x "$program" && -f "$program" ]] && echo "  $program"
done
if [[ -x build/quillet ]]; then
    exec build/quillet help
fi
