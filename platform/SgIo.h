// The machine's own CD/DVD/BD drives: /dev/sr* through the SG_IO ioctl.
//
// The pieces that turn a pass-through request into an sg_io_hdr and the kernel's reply
// back into a PassThroughResult are plain functions, so that they can be tested
// without a drive.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <string>

#include "platform/Devices.h"

namespace platform::sgio {

// The fields of an SG_IO reply that decide the outcome.
struct Reply {
  int ioctlResult = 0;  // the ioctl's return value
  int error = 0;        // errno when ioctlResult < 0
  uint8_t status = 0;   // SCSI status byte (sg_io_hdr.status)
  uint16_t hostStatus = 0;
  uint16_t driverStatus = 0;
  int32_t resid = 0;
  uint8_t senseWritten = 0;  // sg_io_hdr.sb_len_wr
  const uint8_t* sense = nullptr;
};

// Fills an sg_io_hdr for the request. senseBuffer receives the sense (senseCapacity bytes).
// No data phase (direction 2, length 0 or no buffer) passes no buffer at all.
void FillHeader(const PassThroughRequest& request, sg_io_hdr_t* header, uint8_t* senseBuffer,
                uint8_t senseCapacity);

// Maps the reply, in this order:
//   1. the ioctl failed: transport failure with the errno's Windows code
//      (ETIMEDOUT: ERROR_SEM_TIMEOUT), nothing moved;
//   2. a SCSI status or sense came back: the call succeeded, with that status and sense
//      (descriptor sense 72h/73h turned into fixed format);
//   3. a host or driver error without SCSI status: transport failure (a time-out of the
//      host or driver: ERROR_SEM_TIMEOUT; the device gone: ERROR_DEVICE_NOT_CONNECTED;
//      else ERROR_IO_DEVICE), nothing moved;
//   4. good, or another status without sense (SettleResult, which the pass-through
//      applies to every device, decides what that status means).
// The residue is clamped into 0 .. length: drivers report 0, the exact count or the whole
// buffer, and a negative or oversized value must never become a transfer length.
PassThroughResult MapReply(const Reply& reply, uint32_t length);

// The Windows code for an errno of open or ioctl: EACCES, EPERM and EROFS are
// ERROR_ACCESS_DENIED (EPERM is what SG_IO answers for a command that the kernel lets
// only a process with CAP_SYS_RAWIO send), EBUSY ERROR_BUSY, ENOMEDIUM ERROR_NOT_READY.
uint32_t WindowsErrorOf(int error);

// Fixed-format sense from what the device sent: 70h/71h is kept, 72h/73h (descriptor
// format) is turned into 70h/71h with the same key, ASC and ASCQ. Returns the length of out.
uint8_t ToFixedSense(const uint8_t* sense, uint8_t length, uint8_t out[32]);

// The bus of a drive from the sysfs path of its SCSI device (the resolved
// /sys/class/block/srN/device): USB, ATA (SATA when the ATA link reports a SATA speed,
// else ATAPI), FireWire, other SCSI hosts; unknown otherwise.
uint32_t BusTypeOfSysfsPath(const std::string& path, bool sataLink);

// Parses "host:channel:target:lun" (the sysfs name of a SCSI device).
bool ParseHctl(const std::string& text, ScsiAddress* address);

// The provider of the machine's drives (always the first provider).
DeviceProvider* MachineProvider();
void SetFolders(const std::string& devFolder, const std::string& sysFolder);

}  // namespace platform::sgio
