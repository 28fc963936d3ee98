#!/usr/bin/env bash
# Installs the Debian packages of the kernel stage (scripts/kernel-test.sh): QEMU, the
# distribution's kernel with its modules, a static busybox for the machines' initramfs,
# and the tools that build the disc images and the initramfs.
# Idempotent: when everything is already there it prints nothing and exits 0.
set -euo pipefail

packages=(
  qemu-system-x86
  linux-image-amd64
  busybox-static
  xorriso
  cpio
)

exec bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
