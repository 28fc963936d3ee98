#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Brivel needs.
# Idempotent: when everything is already there it prints nothing and exits 0.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  # The completion sound: GStreamer's playback and conversion elements, its WAV parser
  # and its PulseAudio (PipeWire) and ALSA outputs, which Qt Multimedia plays through.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-alsa
  qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev
  libgtest-dev libgmock-dev
  fonts-wine
  ca-certificates openssl
  xvfb xauth
)

exec bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
