#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "${QUILLET_TEST_JOBS:-$(nproc)}"
