#!/usr/bin/env bash
# Configures a build folder the way every script here does:
#
#   bash scripts/configure.sh FOLDER [cmake arguments...]
#
# Where the machine has ccache, the compiler runs through it (BRIVEL_CCACHE=0 turns it
# off), so that a second build of the same sources costs little, in this folder or in
# another clone (paths are taken relative to the clone). ccache is not needed: without
# it everything is compiled as usual. It runs in its depend mode, which takes the
# headers a source read from the compiler's own dependency list: a source it has not
# seen costs hardly more than without it (the preprocessor run of its default mode adds
# a fifth to a Qt source).
set -euo pipefail
build=$1
shift
launcher=
if [ "${BRIVEL_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  launcher="env;CCACHE_DEPEND=1;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache"
fi
# A new folder is built with Ninja where the machine has it (it schedules the build's
# steps better than make); a folder keeps the generator it was made with.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "$@" >/dev/null
