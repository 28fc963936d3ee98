#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. On a machine without an
# optical drive it offers a simulated one (see simdrive/README.md to choose others).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
if ! compgen -G "/dev/sr[0-9]*" >/dev/null && [ -z "${BRIVEL_SIMDRIVES:-}" ]; then
  export BRIVEL_SIMDRIVES="dvd-writer:cdr-disc"
  echo "No optical drive found: starting with a simulated one (BRIVEL_SIMDRIVES=$BRIVEL_SIMDRIVES)."
fi
if [ -x "$build/bin/brivel" ]; then
  exec "$build/bin/brivel"
fi
echo "The program's window is not built yet; the build and its tests are in place."
echo "Run scripts/test.sh to build and run every test."
