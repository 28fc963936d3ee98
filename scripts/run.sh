#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it. On a machine without an
# optical drive it offers a simulated one (see simdrive/README.md to choose others).
# Only the program and what it loads are built (the ASPI manager module, the language
# file, the simulated drives' profiles); scripts/test.sh builds and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BRIVEL_BUILD_DIR:-build}
bash scripts/configure.sh "$build"
cmake --build "$build" -j"$(nproc)" --target brivel
if ! compgen -G "/dev/sr[0-9]*" >/dev/null && [ -z "${BRIVEL_SIMDRIVES:-}" ]; then
  export BRIVEL_SIMDRIVES="dvd-writer:cdr-disc"
  echo "No optical drive found: starting with a simulated one (BRIVEL_SIMDRIVES=$BRIVEL_SIMDRIVES)."
fi
exec "$build/bin/brivel"
