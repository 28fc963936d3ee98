#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (with the
# float-to-integer conversion check, which GCC leaves out of "undefined") into its own
# folder (build-sanitize/) and runs every test there. The first report of either ends
# the test that made it, so a test passes only when neither sanitizer found anything.
#
#   bash scripts/sanitize.sh
#
# BRIVEL_SANITIZE_BUILD_DIR names another build folder; BRIVEL_JOBS the number of
# parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BRIVEL_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=${BRIVEL_JOBS:-$(nproc)}
sanitizers="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer"
# The reports need functions, files and lines, which the line tables alone (-g1) give;
# the full debug information doubles the compile time under the sanitizers. The tests
# run several times slower here: every time-out is three times as long.
optimized="-O2 -g1 -DNDEBUG"
bash scripts/configure.sh "$build" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimized" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimized" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitizers" -DBRIVEL_TEST_TIMEOUT_SCALE=3
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Each test has its own TIMEOUT; --timeout only catches one registered without it.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs"
