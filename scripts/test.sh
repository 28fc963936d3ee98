#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests and runs every test (unit and
# widget tests). The benches and screenshot programs are not built: `cmake --build build
# --target extras` builds them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
# What only the tests need (the sound's media stack, fonts, certificates) is installed
# while the build runs.
bash scripts/install-deps.sh run &
run_deps=$!
build=${BRIVEL_BUILD_DIR:-build}
bash scripts/configure.sh "$build"
cmake --build "$build" -j"$(nproc)"
wait "$run_deps"
# Each test has its own TIMEOUT; --timeout only catches one registered without it.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)"
