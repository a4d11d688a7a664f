#!/usr/bin/env bash
# Installs the dependencies, builds everything and starts the application window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/quillet-app "$@"
