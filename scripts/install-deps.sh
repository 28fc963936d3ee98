#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brivel needs.
# Idempotent: when everything is already there it prints nothing and exits 0.
#
#   bash scripts/install-deps.sh          everything
#   bash scripts/install-deps.sh build    what the build needs
#   bash scripts/install-deps.sh run      what the program and its tests need beyond that
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  libgl-dev
  libjpeg62-turbo-dev
  libgtest-dev libgmock-dev
)
run_packages=(
  # The completion sound: GStreamer's playback and conversion elements, its WAV parser
  # and its PulseAudio (PipeWire) and ALSA outputs, which Qt Multimedia plays through.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
  qt6-qpa-plugins
  fonts-wine
  ca-certificates openssl
  xvfb xauth
)

case "${1:-all}" in
  build) packages=("${build_packages[@]}") ;;
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${run_packages[@]}") ;;
  *) echo "usage: $0 [build|run]" >&2; exit 2 ;;
esac

exec bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
