#!/usr/bin/env bash
# vm.sh: run one program inside a small virtual machine whose only disk is an emulated
# CD/DVD drive, so that the program reaches the drive through the Linux kernel's own
# sr/sg drivers and a real host-adapter driver.
#
#   tests/kernel/vm.sh -w WORKDIR -b BUS [-i IMAGE | -e] [-E LBA] [-t SECONDS] PROGRAM [ARGS...]
#
#   -w WORKDIR  where the shared initramfs is kept (built once, under a lock)
#   -b BUS      ide   QEMU's ide-cd (ATAPI) on the PIIX IDE controller (ata_piix)
#               ahci  ide-cd on an AHCI SATA controller (ahci)
#               scsi  QEMU's scsi-cd (MMC) on virtio-scsi (virtio_scsi)
#               lsi   scsi-cd on an LSI 53C895A parallel SCSI adapter (sym53c8xx)
#               usb   scsi-cd behind USB mass storage on xHCI (usb-storage)
#   -i IMAGE    the disc in the tray (a 2048-byte-per-block image)
#   -e          an empty tray
#   -E LBA      every read that touches block LBA fails with an I/O error (QEMU's blkdebug)
#   -t SECONDS  bound for the whole run (default 120)
#
# The machine boots this host's newest /boot/vmlinuz-* under software emulation (no KVM),
# with a busybox initramfs that loads the bus's drivers, waits for /dev/sr0, runs PROGRAM
# (copied in with the shared libraries it needs) and powers off. The console is printed
# on stdout. The exit status is PROGRAM's, 124 when the time ran out, and 125 when the
# machine stopped without reporting one (a kernel panic, say).
set -euo pipefail

WORK='' BUS='' IMAGE='' EMPTY=0 LIMIT=120 BAD=()
while getopts 'w:b:i:eE:t:' opt; do
  case $opt in
    w) WORK=$OPTARG ;;
    b) BUS=$OPTARG ;;
    i) IMAGE=$OPTARG ;;
    e) EMPTY=1 ;;
    E) BAD+=("$OPTARG") ;;
    t) LIMIT=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ -z "$WORK" ] || [ -z "$BUS" ] || [ $# -eq 0 ] || { [ -z "$IMAGE" ] && [ "$EMPTY" = 0 ]; }; then
  sed -n '4,13p' "$0" >&2
  exit 2
fi
PROGRAM=$(realpath "$1")
shift

for tool in qemu-system-x86_64 busybox cpio modprobe gzip flock; do
  command -v "$tool" > /dev/null || {
    echo "vm.sh: $tool is missing (bash scripts/install-kernel-deps.sh installs it)" >&2
    exit 2
  }
done
# shellcheck disable=SC2012  # ls -v orders kernel versions; their names are plain
KERNEL=$(ls -v /boot/vmlinuz-* 2> /dev/null | tail -n 1)
[ -n "$KERNEL" ] && [ -r "$KERNEL" ] || {
  echo "vm.sh: no readable /boot/vmlinuz-* (bash scripts/install-kernel-deps.sh installs one)" >&2
  exit 2
}
KVER=${KERNEL#/boot/vmlinuz-}

# The drivers of each attachment (modprobe adds what they depend on) and the QEMU devices
# that put drive "cd0" on it.
# shellcheck disable=SC2054  # the commas belong to QEMU's option values
case $BUS in
  ide)  MODULES=(ata_piix)
        DEVICES=(-device ide-cd,drive=cd0,bus=ide.1,unit=0) ;;
  ahci) MODULES=(ahci)
        DEVICES=(-device ahci,id=ahci0 -device ide-cd,drive=cd0,bus=ahci0.0) ;;
  scsi) MODULES=(virtio_pci virtio_scsi)
        DEVICES=(-device virtio-scsi-pci,id=scsi0 -device scsi-cd,drive=cd0,bus=scsi0.0) ;;
  lsi)  MODULES=(sym53c8xx)
        DEVICES=(-device lsi53c895a,id=scsi0 -device scsi-cd,drive=cd0,bus=scsi0.0) ;;
  usb)  MODULES=(xhci_pci usb_storage)
        DEVICES=(-device qemu-xhci,id=xhci0 -device usb-bot,id=bot0,bus=xhci0.0
                 -device scsi-cd,drive=cd0,bus=bot0.0) ;;
  *) echo "vm.sh: unknown bus '$BUS'" >&2; exit 2 ;;
esac
COMMON_MODULES=(sr_mod sg)
ALL_MODULES=("${COMMON_MODULES[@]}" ata_piix ahci virtio_pci virtio_scsi sym53c8xx xhci_pci usb_storage)

# The .ko files of modules and of everything they need, in load order.
module_files() {
  for m in "$@"; do modprobe -S "$KVER" --show-depends "$m"; done |
    awk '$1 == "insmod" && !seen[$2]++ { print $2 }'
}

# copy_in ROOT FILE: FILE at the same path under ROOT, with the shared libraries it loads.
copy_in() {
  local root=$1 file=$2 lib
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
  { ldd "$file" 2> /dev/null || true; } | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }' |
    while read -r lib; do
      [ -e "$root$lib" ] || { mkdir -p "$root$(dirname "$lib")"; cp -L "$lib" "$root$lib"; }
    done
}

mkdir -p "$WORK"
TMP=$(mktemp -d "$WORK/run.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# ---- the shared initramfs: busybox, every bus's drivers and /init (built once per kernel
# and per version of this script)
BASE=$WORK/base-$KVER-$(sha256sum "$0" | cut -c1-12).cpio.gz
(
  flock 9
  [ -s "$BASE" ] && exit 0
  R=$TMP/base
  mkdir -p "$R"/{bin,sbin,usr/bin,usr/sbin,etc,proc,sys,dev,tmp,lib/modules}
  cp "$(command -v busybox)" "$R/bin/busybox"   # busybox-static: no libraries
  for applet in $(busybox --list-full); do [ -e "$R/$applet" ] || ln -s /bin/busybox "$R/$applet"; done
  for ko in $(module_files "${ALL_MODULES[@]}"); do cp "$ko" "$R/lib/modules/"; done
  cat > "$R/init" <<'EOF'
#!/bin/sh
# The machine's first process: load the drivers, wait for the drive, run the program,
# report its exit status and power off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r ko args; do
  insmod "/lib/modules/$ko" $args || echo "vm: insmod $ko failed"
done < /etc/vm/modules
i=0
until [ -b /dev/sr0 ] && [ -n "$(ls /sys/block/sr0/device/scsi_generic 2> /dev/null)" ]; do
  if [ $i -ge 300 ]; then echo "vm: no /dev/sr0 after 30 s"; dmesg | tail -n 30; break; fi
  sleep 0.1
  i=$((i + 1))
done
echo "=== vm: begin ($(cat /etc/vm/bus), kernel $(uname -r)) ==="
sh /etc/vm/cmd < /dev/null
echo "=== vm: exit status $? ==="
poweroff -f
EOF
  chmod +x "$R/init"
  (cd "$R" && find . | cpio -o -H newc --quiet | gzip -1) > "$BASE.tmp"
  truncate -s %512 "$BASE.tmp"   # the per-run archive that follows must start aligned
  mv "$BASE.tmp" "$BASE"
  find "$WORK" -maxdepth 1 -name 'base-*.cpio.gz' ! -name "${BASE##*/}" -delete
) 9> "$WORK/base.lock"

# ---- the per-run archive: the program, the command line, the bus and its module list
R=$TMP/run
mkdir -p "$R/etc/vm"
copy_in "$R" "$PROGRAM"
printf '%q ' "$PROGRAM" "$@" > "$R/etc/vm/cmd"
echo >> "$R/etc/vm/cmd"
echo "$BUS" > "$R/etc/vm/bus"
for ko in $(module_files "${COMMON_MODULES[@]}" "${MODULES[@]}"); do
  case $ko in
    */usb-storage.ko*) echo "${ko##*/} delay_use=0" ;;   # no settle delay before the scan
    *) echo "${ko##*/}" ;;
  esac
done > "$R/etc/vm/modules"
(cd "$R" && find . | cpio -o -H newc --quiet) > "$TMP/run.cpio"
cat "$BASE" "$TMP/run.cpio" > "$TMP/initrd"   # the kernel unpacks both, one after the other

# ---- the drive
if [ "$EMPTY" = 1 ]; then
  DRIVE=if=none,id=cd0,media=cdrom
else
  FILE=$(realpath "$IMAGE")
  if [ ${#BAD[@]} -gt 0 ]; then
    for lba in "${BAD[@]}"; do   # blkdebug counts 512-byte sectors
      printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\nonce = "off"\n\n' $((lba * 4))
    done > "$TMP/blkdebug.conf"
    FILE=blkdebug:$TMP/blkdebug.conf:$FILE
  fi
  DRIVE=if=none,id=cd0,media=cdrom,format=raw,readonly=on,file=$FILE
fi

# ---- boot: software emulation, one processor, no network, no display; the serial port
# is the console. timeout --foreground keeps QEMU in our process group.
set +e
timeout --foreground -k 5 "$LIMIT" qemu-system-x86_64 -M pc -accel tcg -m 256 -smp 1 \
  -nodefaults -no-user-config -display none -serial stdio -monitor none -nic none -no-reboot \
  -kernel "$KERNEL" -initrd "$TMP/initrd" -append "console=ttyS0 panic=-1 quiet" \
  -drive "$DRIVE" "${DEVICES[@]}" < /dev/null | sed -u 's/\r$//' | tee "$TMP/console.log"
qemu_status=${PIPESTATUS[0]}
set -e
status=$(sed -n 's/^=== vm: exit status \([0-9]*\) ===$/\1/p' "$TMP/console.log" | tail -n 1)
if [ -n "$status" ]; then exit "$status"; fi
if [ "$qemu_status" = 124 ]; then echo "vm.sh: no end after $LIMIT s" >&2; exit 124; fi
echo "vm.sh: the machine stopped without an exit status (qemu exit $qemu_status)" >&2
exit 125
