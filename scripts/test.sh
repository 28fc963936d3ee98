#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit and widget tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
# Each test has its own TIMEOUT; --timeout only catches one registered without it.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)"
