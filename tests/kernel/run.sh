#!/usr/bin/env bash
# run.sh: the kernel stage. Runs kernel_drive_check in small virtual machines (vm.sh), one
# for each attachment of QEMU's emulated drives and each disc:
#
#   ide, ahci (ide-cd, ATAPI) and scsi, lsi, usb (scsi-cd, MMC), each with
#   cd      a CD-sized ISO 9660 image
#   dvd     the same image padded past QEMU's CD size limit, so the drive reports a DVD-ROM
#   empty   no disc in the tray
#   inject  the CD image with every read of one block failing
#
# lsi with an injected error is left out: the kernel's own error handler for that adapter
# hangs or faults on the aborted command, whatever the program does.
#
#   tests/kernel/run.sh [BUILD_DIR] [BUS | BUS:DISC ...]    e.g. run.sh build usb lsi:dvd
#
# The runs go in parallel (KERNEL_STAGE_JOBS at a time, by default half the processors,
# at least 2 and at most 6), each bounded by KERNEL_STAGE_LIMIT seconds (default 90; a run takes 5 to 20).
# Each run's console goes to BUILD_DIR/kernel-stage/BUS-DISC.log; a failed run's log is
# printed. Ends with "N passed, N failed"; the exit status is 0 only when every run passed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

build=${BRIVEL_BUILD_DIR:-build}
if [ $# -gt 0 ] && [ -d "$1" ]; then build=$1; shift; fi
program=$build/bin/kernel_drive_check
[ -x "$program" ] || { echo "run.sh: $program is not built (cmake --build $build --target kernel_drive_check)" >&2; exit 2; }
work=$(realpath "$build")/kernel-stage
mkdir -p "$work"

cpus=$(nproc)
jobs=${KERNEL_STAGE_JOBS:-$(( cpus / 2 < 2 ? 2 : cpus / 2 > 6 ? 6 : cpus / 2 ))}
limit=${KERNEL_STAGE_LIMIT:-90}
bad_lba=1000

all=()
for bus in ide ahci scsi lsi usb; do
  for disc in cd dvd empty inject; do
    [ "$bus:$disc" = lsi:inject ] || all+=("$bus:$disc")
  done
done
cases=()
if [ $# -eq 0 ]; then
  cases=("${all[@]}")
else
  for want in "$@"; do
    for c in "${all[@]}"; do
      if [ "$c" = "$want" ] || [ "${c%%:*}" = "$want" ]; then cases+=("$c"); fi
    done
  done
fi
[ ${#cases[@]} -gt 0 ] || { echo "run.sh: no such run: $*" >&2; exit 2; }

# ---- the disc images, made afresh for every stage (well under a second): a CD-sized ISO
# 9660 image of a generated file (about 6 MB), and a sparse copy of it padded to 361,000
# blocks (739,328,000 bytes), past QEMU's CD limit of 737,280,000 bytes.
cd_image=$work/cd.iso dvd_image=$work/dvd.iso
make_images() {
  rm -rf "$work/disc" "$cd_image" "$dvd_image"
  mkdir -p "$work/disc"
  awk 'BEGIN { for (i = 0; i < 3000 * 32; i++)
                 printf "block %06d line %02d ...........................................\n", int(i / 32), i % 32 }' \
    > "$work/disc/PATTERN.TXT"
  echo "Brivel kernel stage test disc" > "$work/disc/README.TXT"
  xorriso -as mkisofs -r -J -V BRIVEL_TEST -o "$cd_image" "$work/disc" 2> "$work/xorriso.log" ||
    { cat "$work/xorriso.log" >&2; return 1; }
  cp --sparse=always "$cd_image" "$dvd_image" && truncate -s $((361000 * 2048)) "$dvd_image"
}
make_images || { echo "run.sh: could not make the disc images" >&2; exit 2; }
blocks_of() { echo $(( $(stat -c %s "$1") / 2048 )); }

# run_case BUS:DISC: one machine; its console to the log, its exit status and time to .status
run_case() {
  local bus=${1%%:*} disc=${1#*:} log=$work/${1/:/-}.log start=$SECONDS
  local vm=(bash "$here/vm.sh" -w "$work" -b "$bus" -t "$limit")
  local check=("$program" --bus "$bus")
  case $disc in
    cd)     vm+=(-i "$cd_image");  check+=(--disc cd --blocks "$(blocks_of "$cd_image")") ;;
    dvd)    vm+=(-i "$dvd_image"); check+=(--disc dvd --blocks "$(blocks_of "$dvd_image")") ;;
    empty)  vm+=(-e);              check+=(--disc empty) ;;
    inject) vm+=(-i "$cd_image" -E "$bad_lba")
            check+=(--disc cd --blocks "$(blocks_of "$cd_image")" --bad-lba "$bad_lba") ;;
  esac
  "${vm[@]}" "${check[@]}" > "$log" 2>&1
  echo "$? $((SECONDS - start))" > "$log.status"
}

stage_start=$SECONDS
# shellcheck disable=SC2012  # ls -v orders kernel versions; their names are plain
guest=$(ls -v /boot/vmlinuz-* 2> /dev/null | tail -n 1)
echo "kernel stage: ${#cases[@]} runs, $jobs at a time, each at most $limit s (kernel ${guest#/boot/vmlinuz-}, $(qemu-system-x86_64 --version | head -n 1))"
running=0
for c in "${cases[@]}"; do
  rm -f "$work/${c/:/-}.log.status"
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_case "$c" &
  running=$((running + 1))
done
wait

passed=0 failed=0
for c in "${cases[@]}"; do
  log=$work/${c/:/-}.log
  read -r status secs < "$log.status" 2> /dev/null || { status=125 secs=?; }
  if [ "$status" = 0 ]; then
    printf 'ok   %-12s %3s s\n' "$c" "$secs"
    passed=$((passed + 1))
  else
    printf 'FAIL %-12s %3s s, exit %s (%s)\n' "$c" "$secs" "$status" "$log"
    # The failed checks, or the end of the console when the program never finished.
    if grep -q '^FAIL' "$log"; then grep '^FAIL' "$log"; else tail -n 25 "$log"; fi | sed 's/^/       /'
    failed=$((failed + 1))
  fi
done
echo "kernel stage: $((SECONDS - stage_start)) s"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
