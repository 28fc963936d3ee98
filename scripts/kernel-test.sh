#!/usr/bin/env bash
# The kernel stage: the drive layer against the Linux kernel's own drivers and QEMU's
# emulated CD/DVD drives, in small virtual machines (see tests/kernel/run.sh).
# Installs what is needed, builds the test program and runs every attachment and disc;
# arguments choose some of them (for example: usb ide:empty).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-kernel-deps.sh
build=${BRIVEL_BUILD_DIR:-build}
bash scripts/configure.sh "$build"
cmake --build "$build" -j"$(nproc)" --target kernel_drive_check
exec bash tests/kernel/run.sh "$build" "$@"
