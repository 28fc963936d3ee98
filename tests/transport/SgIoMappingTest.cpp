// The SG_IO path without a drive: the request that goes to the kernel and the mapping
// of what comes back.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "platform/SgIo.h"

namespace {

using platform::sgio::Reply;

// Sense data in fixed format, used by the check-condition cases and the host-error-with-status
// case.
const uint8_t kFixedSense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x01};
// Sense data in descriptor format. The test still expects its key, ASC and ASCQ at the
// fixed-format places.
const uint8_t kDescriptorSense[8] = {0x72, 0x03, 0x11, 0x05, 0, 0, 0, 0};

// One table row: a raw reply and the transfer length passed to MapReply, then the expected
// osError, SCSI status and residue, and the sense key, ASC and ASCQ read from the mapped sense.
struct MapCase {
  const char* name;
  Reply reply;
  uint32_t length;
  uint32_t osError;
  uint8_t status;
  uint32_t residue;
  uint8_t senseKey, asc, ascq;
};

TEST(SgIoMapping, Replies) {
  // The residue is clamped into 0..length: 70000 against 65536 gives 65536, and -5 against 512
  // gives 0. Every case with an osError expects the residue to equal the whole length of 96, so a
  // failed command counts as moving nothing. A nonzero status with sense keeps osError at 0 even
  // with host code 7 beside it.
  const MapCase cases[] = {
      {"good, exact residue", {0, 0, 0, 0, 0, 4000, 0, nullptr}, 65536, 0, 0, 4000, 0, 0, 0},
      {"good, residue 0", {0, 0, 0, 0, 0, 0, 0, nullptr}, 65536, 0, 0, 0, 0, 0, 0},
      {"good, whole buffer", {0, 0, 0, 0, 0, 65536, 0, nullptr}, 65536, 0, 0, 65536, 0, 0, 0},
      {"residue above length", {0, 0, 0, 0, 0, 70000, 0, nullptr}, 65536, 0, 0, 65536, 0, 0, 0},
      {"negative residue", {0, 0, 0, 0, 0, -5, 0, nullptr}, 512, 0, 0, 0, 0, 0, 0},
      {"check condition", {0, 0, 2, 0, 0x08, 0, 18, kFixedSense}, 96, 0, 2, 0, 5, 0x24, 1},
      {"descriptor sense", {0, 0, 2, 0, 0x08, 0, 8, kDescriptorSense}, 96, 0, 2, 0, 3, 0x11, 5},
      {"host error with status", {0, 0, 2, 7, 0x08, 0, 18, kFixedSense}, 96, 0, 2, 0, 5, 0x24, 1},
      {"busy", {0, 0, 8, 0, 0, 0, 0, nullptr}, 96, 0, 8, 0, 0, 0, 0},
      {"host time-out", {0, 0, 0, 0x03, 0, 0, 0, nullptr}, 96, platform::ERROR_SEM_TIMEOUT, 0, 96, 0, 0, 0},
      {"driver time-out", {0, 0, 0, 0, 0x06, 0, 0, nullptr}, 96, platform::ERROR_SEM_TIMEOUT, 0, 96, 0, 0, 0},
      {"no connect", {0, 0, 0, 0x01, 0, 0, 0, nullptr}, 96, platform::ERROR_DEVICE_NOT_CONNECTED, 0, 96, 0, 0, 0},
      {"host error", {0, 0, 0, 0x07, 0, 0, 0, nullptr}, 96, platform::ERROR_IO_DEVICE, 0, 96, 0, 0, 0},
      {"driver error", {0, 0, 0, 0, 0x04, 0, 0, nullptr}, 96, platform::ERROR_IO_DEVICE, 0, 96, 0, 0, 0},
      {"ioctl EACCES", {-1, EACCES, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_ACCESS_DENIED, 0, 96, 0, 0, 0},
      {"ioctl ETIMEDOUT", {-1, ETIMEDOUT, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_SEM_TIMEOUT, 0, 96, 0, 0, 0},
      {"ioctl ENODEV", {-1, ENODEV, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_FILE_NOT_FOUND, 0, 96, 0, 0, 0},
      {"ioctl ENOTTY", {-1, ENOTTY, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_INVALID_FUNCTION, 0, 96, 0, 0, 0},
      // A vendor command that only CAP_SYS_RAWIO may send.
      {"ioctl EPERM", {-1, EPERM, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_ACCESS_DENIED, 0, 96, 0, 0, 0},
      {"ioctl EBUSY", {-1, EBUSY, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_BUSY, 0, 96, 0, 0, 0},
      {"ioctl ENOMEDIUM", {-1, ENOMEDIUM, 0, 0, 0, 0, 0, nullptr}, 96, platform::ERROR_NOT_READY, 0, 96, 0, 0, 0},
  };
  for (const MapCase& c : cases) {
    platform::PassThroughResult r = platform::sgio::MapReply(c.reply, c.length);
    EXPECT_EQ(r.osError, c.osError) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.residue, c.residue) << c.name;
    // Checked for every case, apart from the expected residue, so no mapping may report more left
    // over than was asked for.
    EXPECT_LE(r.residue, c.length) << c.name;
    // These are the fixed-format positions. The descriptor case expecting 3, 0x11, 5 here means
    // MapReply puts both sense formats into the same layout.
    EXPECT_EQ(r.sense[2] & 0x0F, c.senseKey) << c.name;
    EXPECT_EQ(r.sense[12], c.asc) << c.name;
    EXPECT_EQ(r.sense[13], c.ascq) << c.name;
  }
}

TEST(SgIoMapping, Header) {
  const uint8_t cdb[12] = {0x28};
  uint8_t data[4096], sense[64];
  // Directions 1, 0 and 2 map to from-device, to-device and none. A zero length or a null buffer
  // gives SG_DXFER_NONE with dxfer_len 0 even for direction 1. Seconds become milliseconds (300
  // gives 300000). A timeout of 0 means no limit and gives UINT_MAX, as does 5,000,000 s, whose
  // 5e9 ms would not fit the field.
  struct {
    const char* name;
    uint8_t direction;
    uint8_t* data;
    uint32_t length, timeout;
    int sgDirection;
    unsigned dxferLen, timeoutMs;
  } cases[] = {
      {"in", 1, data, 4096, 300, SG_DXFER_FROM_DEV, 4096, 300000},
      {"out", 0, data, 2048, 20, SG_DXFER_TO_DEV, 2048, 20000},
      {"no data", 2, data, 4096, 1, SG_DXFER_NONE, 0, 1000},
      {"length 0", 1, data, 0, 1, SG_DXFER_NONE, 0, 1000},
      {"no buffer", 1, nullptr, 16, 1, SG_DXFER_NONE, 0, 1000},
      {"no limit", 1, data, 16, 0, SG_DXFER_FROM_DEV, 16, UINT_MAX},
      {"limit beyond the field", 1, data, 16, 5'000'000, SG_DXFER_FROM_DEV, 16, UINT_MAX},
  };
  for (const auto& c : cases) {
    platform::PassThroughRequest request;
    request.cdb = cdb;
    request.cdbLength = 12;
    request.direction = c.direction;
    request.data = c.data;
    request.length = c.length;
    request.timeoutSeconds = c.timeout;
    sg_io_hdr_t h;
    platform::sgio::FillHeader(request, &h, sense, sizeof sense);
    EXPECT_EQ(h.interface_id, 'S') << c.name;
    EXPECT_EQ(h.dxfer_direction, c.sgDirection) << c.name;
    EXPECT_EQ(h.dxfer_len, c.dxferLen) << c.name;
    // The data pointer is null exactly when nothing is transferred.
    EXPECT_EQ(h.dxferp == nullptr, c.dxferLen == 0) << c.name;
    EXPECT_EQ(h.timeout, c.timeoutMs) << c.name;
    EXPECT_EQ(h.cmd_len, 12) << c.name;
    // mx_sb_len takes the sense buffer size passed to FillHeader, here 64.
    EXPECT_EQ(h.mx_sb_len, sizeof sense) << c.name;
  }
}

TEST(SgIoMapping, BusTypesAndAddresses) {
  // The same ATA path gives ATAPI or SATA by the sata flag alone. A usb path gives USB, a virtio
  // host gives plain SCSI, and the platform path gives unknown.
  struct {
    const char* path;
    bool sata;
    uint32_t bus;
  } buses[] = {
      {"/sys/devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", false, platform::kBusTypeAtapi},
      {"/sys/devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", true, platform::kBusTypeSata},
      {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", false, platform::kBusTypeUsb},
      {"/sys/devices/pci0000:00/0000:00:05.0/virtio2/host0/target0:0:0/0:0:0:0", false, platform::kBusTypeScsi},
      {"/sys/devices/platform/something/0:0:0:0", false, platform::kBusTypeUnknown},
  };
  for (const auto& b : buses)
    EXPECT_EQ(platform::sgio::BusTypeOfSysfsPath(b.path, b.sata), b.bus) << b.path;

  platform::ScsiAddress a;
  // ParseHctl splits four colon-separated decimal numbers into port, path, target and lun.
  ASSERT_TRUE(platform::sgio::ParseHctl("6:0:1:2", &a));
  EXPECT_EQ(a.port, 6);
  EXPECT_EQ(a.path, 0);
  EXPECT_EQ(a.target, 1);
  EXPECT_EQ(a.lun, 2);
  // Rejected: empty text, three fields, trailing characters, a first field of 300, and non-digits.
  for (const char* bad : {"", "1:2:3", "1:2:3:4x", "300:0:0:0", "a:b:c:d"})
    EXPECT_FALSE(platform::sgio::ParseHctl(bad, &a)) << bad;
}

}  // namespace
