// The ASPI manager's interface: its two entry points, request codes, statuses and the
// byte layout of its request blocks (SRBs). The drive object fills these blocks and the
// manager module (libwnaspi32.so) serves them.
//
// The offsets are those of the 32-bit layout. The two pointer fields of the execute
// request (data buffer, event) are 8 bytes wide here, so they live in the request's
// 16 reserved bytes at 32..47 instead of their 4-byte slots at 16 and 24, which stay 0;
// the CDB stays at 48 and the sense area at 64. Multi-byte fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Devices.h"  // the SCSI status bytes

namespace aspi {

// Entry points, C linkage in the module.
using GetSupportInfoFn = uint32_t (*)();
using SendCommandFn = uint32_t (*)(void* srb);
inline constexpr const char kModuleName[] = "WNASPI32";
inline constexpr const char kGetSupportInfoName[] = "GetASPI32SupportInfo";
inline constexpr const char kSendCommandName[] = "SendASPI32Command";

// Request codes (byte 0 of every request).
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr uint8_t SC_GETSET_TIMEOUTS = 0x08;

// Request statuses (byte 1; also bits 8-15 of GetASPI32SupportInfo).
inline constexpr uint8_t SS_PENDING = 0x00;
inline constexpr uint8_t SS_COMP = 0x01;
inline constexpr uint8_t SS_ABORTED = 0x02;
inline constexpr uint8_t SS_ERR = 0x04;
inline constexpr uint8_t SS_INVALID_CMD = 0x80;
inline constexpr uint8_t SS_INVALID_HA = 0x81;
inline constexpr uint8_t SS_NO_DEVICE = 0x82;
inline constexpr uint8_t SS_INVALID_SRB = 0xE0;
inline constexpr uint8_t SS_OLD_MANAGER = 0xE1;
inline constexpr uint8_t SS_ILLEGAL_MODE = 0xE2;
inline constexpr uint8_t SS_NO_ASPI = 0xE3;
inline constexpr uint8_t SS_NO_ADAPTERS = 0xE8;

// Host-adapter statuses (execute request byte 22).
inline constexpr uint8_t HASTAT_OK = 0x00;
inline constexpr uint8_t HASTAT_SRB_TIMEOUT = 0x09;      // waited too long before it ran
inline constexpr uint8_t HASTAT_COMMAND_TIMEOUT = 0x0B;  // the device did not answer in time
inline constexpr uint8_t HASTAT_SEL_TO = 0x11;           // the device could not be reached

// Target statuses (execute request byte 23): the SCSI status byte.
inline constexpr uint8_t STATUS_GOOD = platform::kScsiStatusGood;
inline constexpr uint8_t STATUS_CHKCOND = platform::kScsiStatusCheckCondition;
inline constexpr uint8_t STATUS_BUSY = platform::kScsiStatusBusy;

// Request flags (byte 3).
inline constexpr uint8_t SRB_DIR_IN = 0x08;
inline constexpr uint8_t SRB_DIR_OUT = 0x10;
inline constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;

// Fields every request shares.
inline constexpr size_t kCmd = 0;
inline constexpr size_t kStatus = 1;
inline constexpr size_t kHaId = 2;
inline constexpr size_t kFlags = 3;

// Host-adapter inquiry, 60 bytes.
namespace inquiry {
inline constexpr size_t kSize = 60;
inline constexpr size_t kCount = 8;        // number of host adapters
inline constexpr size_t kScsiId = 9;       // the adapter's own SCSI ID
inline constexpr size_t kManagerId = 10;   // 16 characters
inline constexpr size_t kIdentifier = 26;  // 16 characters
inline constexpr size_t kUnique = 42;      // 16 bytes; byte 3 = maximum targets, 4..7 = maximum transfer
}  // namespace inquiry

// Get device type, 12 bytes.
namespace devtype {
inline constexpr size_t kSize = 12;
inline constexpr size_t kTarget = 8;
inline constexpr size_t kLun = 9;
inline constexpr size_t kDeviceType = 10;  // peripheral device type; 5 = CD/DVD
}  // namespace devtype

// Execute SCSI command, 80 bytes.
namespace exec {
inline constexpr size_t kSize = 80;
inline constexpr size_t kTarget = 8;
inline constexpr size_t kLun = 9;
inline constexpr size_t kBufLen = 12;      // u32
inline constexpr size_t kSenseLen = 20;    // u8, at most kSenseAreaSize
inline constexpr size_t kCdbLen = 21;      // u8, at most 16
inline constexpr size_t kHaStat = 22;
inline constexpr size_t kTargStat = 23;
// u32 in the reserved bytes: the operating system's error (a Windows code) when the
// command failed before it reached the device, else 0. Only this program's manager
// writes it; another manager leaves the reserved bytes 0.
inline constexpr size_t kOsError = 28;
inline constexpr size_t kBufPointer = 32;  // 8-byte pointer, in the reserved bytes
inline constexpr size_t kPostProc = 40;    // 8-byte event handle, in the reserved bytes
inline constexpr size_t kCdb = 48;         // 16 bytes
inline constexpr size_t kSense = 64;       // 16 bytes
inline constexpr size_t kSenseAreaSize = 16;
}  // namespace exec

// Get/set time-outs, 14 bytes. Adapter, target or LUN FFh stands for all of them.
namespace timeouts {
inline constexpr size_t kSize = 14;
inline constexpr size_t kTarget = 8;
inline constexpr size_t kLun = 9;
inline constexpr size_t kTimeout = 10;  // u32 seconds
inline constexpr uint8_t kFlagGet = SRB_DIR_IN;
inline constexpr uint8_t kFlagSet = SRB_DIR_OUT;
}  // namespace timeouts

}  // namespace aspi
