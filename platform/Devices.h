// Windows-style device calls for the drive layer.
//
// The drive object talks to optical drives the way it would on Windows: it lists the
// logical drive roots and their types, opens a device as "\\.\X:", and sends it
// DeviceIoControl requests (SCSI pass-through direct, SCSI address, storage property).
// Events, waits, the last-error code and run-time module loading complete the set.
//
// Behind these calls stands one small seam (Device::Execute): a request of CDB,
// direction, buffer and time-out in, a result of OS error, SCSI status, sense, residue
// and duration out. Devices come from providers:
//   - the machine's own CD/DVD/BD drives (/dev/sr*, through SG_IO), always offered first;
//   - any provider registered with RegisterDeviceProvider (the simulated drives).
// Each optical device gets one root, "D:\" and on, in provider order and then in the
// provider's own stable order. "C:\" is the fixed system disk.
//
// Error codes, IOCTL codes, drive types and the request layouts use the Windows
// numbering, so that the drive layer's requests are the ones a Windows build would send.
// All multi-byte fields of the request blocks are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------
// Handles and error codes

using Handle = intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// Windows error codes that these calls report.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_NOT_READY = 21;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr uint32_t ERROR_BUSY = 170;
inline constexpr uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// The calling thread's last-error code. Calls set it when they fail and leave it alone
// when they succeed, as Windows does: read it only right after a failed call.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// Closes a device or event handle. False (ERROR_INVALID_HANDLE) for an unknown handle.
bool CloseHandle(Handle handle);

// ---------------------------------------------------------------------------------------
// Little-endian fields of the request blocks

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------------------------------
// Logical drives

// Drive types (GetDriveType).
inline constexpr uint32_t DRIVE_UNKNOWN = 0;
inline constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
inline constexpr uint32_t DRIVE_REMOVABLE = 2;
inline constexpr uint32_t DRIVE_FIXED = 3;
inline constexpr uint32_t DRIVE_REMOTE = 4;
inline constexpr uint32_t DRIVE_CDROM = 5;
inline constexpr uint32_t DRIVE_RAMDISK = 6;

// GetLogicalDriveStrings: the roots ("C:\", "D:\", ...) each followed by a zero, and one
// more zero at the end. With a buffer too small (or none) it returns the size needed,
// final zero included, and writes nothing; otherwise the count of characters written,
// the final zero not counted.
uint32_t GetLogicalDriveStrings(uint32_t bufferLength, char* buffer);
// GetDriveType of a root ("D:\" or "D:"); DRIVE_NO_ROOT_DIR when no such root exists.
// A device whose type is not 5 (say a disk on the same adapter) is DRIVE_FIXED.
uint32_t GetDriveType(const char* root);

// CreateFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
// OPEN_EXISTING) for a device name "\\.\X:". kInvalidHandle with the last error set when
// the device cannot be opened: ERROR_FILE_NOT_FOUND (no such drive, or gone),
// ERROR_ACCESS_DENIED (no permission; also the fixed disk C:), ERROR_GEN_FAILURE (other).
Handle CreateFile(const std::string& name);

// ---------------------------------------------------------------------------------------
// DeviceIoControl

inline constexpr uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;
inline constexpr uint32_t IOCTL_SCSI_GET_ADDRESS = 0x00041018;
inline constexpr uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;

// SCSI_PASS_THROUGH_DIRECT as the drive object sends it: a 44-byte header, 4 filler
// bytes and a 32-byte sense area, 80 bytes in all, with the offsets of the 32-bit
// Windows layout. The header's 32-bit DataBuffer field (byte 20) cannot hold a pointer
// here, so it stays 0 and the pointer travels beside the block (dataBuffer below).
namespace sptd {
inline constexpr size_t kLength = 0;               // u16, 44
inline constexpr size_t kScsiStatus = 2;           // u8, written back
inline constexpr size_t kPathId = 3;               // u8
inline constexpr size_t kTargetId = 4;             // u8
inline constexpr size_t kLun = 5;                  // u8
inline constexpr size_t kCdbLength = 6;            // u8, at most 16
inline constexpr size_t kSenseInfoLength = 7;      // u8; written back as the sense length returned
inline constexpr size_t kDataIn = 8;               // u8: 0 out, 1 in, 2 unspecified (no data)
inline constexpr size_t kDataTransferLength = 12;  // u32; written back as the bytes moved
inline constexpr size_t kTimeOutValue = 16;        // u32 seconds
inline constexpr size_t kDataBuffer = 20;          // u32, unused (see above)
inline constexpr size_t kSenseInfoOffset = 24;     // u32, from the start of the block
inline constexpr size_t kCdb = 28;                 // 16 bytes
inline constexpr size_t kHeaderSize = 44;
inline constexpr size_t kSenseOffset = 48;
inline constexpr size_t kSenseAreaSize = 32;
inline constexpr size_t kBlockSize = 80;
}  // namespace sptd

// The input and output of IOCTL_SCSI_PASS_THROUGH_DIRECT.
struct ScsiPassThroughDirectRequest {
  uint8_t block[sptd::kBlockSize];
  void* dataBuffer;  // the data, or null when there is none
};

// SCSI_ADDRESS, the reply of IOCTL_SCSI_GET_ADDRESS: u32 Length (8), then port, path,
// target and LUN bytes.
inline constexpr size_t kScsiAddressSize = 8;

// STORAGE_PROPERTY_QUERY: u32 PropertyId (0 = device property), u32 QueryType
// (0 = standard). The reply is a STORAGE_DEVICE_DESCRIPTOR; Windows copies as much of
// it as the output buffer holds.
namespace storage {
inline constexpr size_t kVersion = 0;              // u32, 40
inline constexpr size_t kSize = 4;                 // u32, the whole descriptor with its texts
inline constexpr size_t kDeviceType = 8;           // u8, 5 (CD/DVD)
inline constexpr size_t kRemovableMedia = 10;      // u8
inline constexpr size_t kVendorIdOffset = 12;      // u32
inline constexpr size_t kProductIdOffset = 16;     // u32
inline constexpr size_t kProductRevisionOffset = 20;  // u32
inline constexpr size_t kSerialNumberOffset = 24;  // u32, 0 = none
inline constexpr size_t kBusType = 28;             // u32 STORAGE_BUS_TYPE
inline constexpr size_t kDescriptorSize = 40;
}  // namespace storage

// STORAGE_BUS_TYPE, with the Windows numbering.
enum StorageBusType : uint32_t {
  kBusTypeUnknown = 0x00,
  kBusTypeScsi = 0x01,
  kBusTypeAtapi = 0x02,
  kBusTypeAta = 0x03,
  kBusType1394 = 0x04,
  kBusTypeSsa = 0x05,
  kBusTypeFibre = 0x06,
  kBusTypeUsb = 0x07,
  kBusTypeRAID = 0x08,
  kBusTypeiScsi = 0x09,
  kBusTypeSas = 0x0A,
  kBusTypeSata = 0x0B,
  kBusTypeSd = 0x0C,
  kBusTypeMmc = 0x0D,
  kBusTypeVirtual = 0x0E,
};

// DeviceIoControl on a handle from CreateFile. Supported codes:
//   IOCTL_SCSI_PASS_THROUGH_DIRECT: in and out are one ScsiPassThroughDirectRequest.
//     True when the command came back GOOD, or with CHECK CONDITION and sense (the sense
//     is in the block). False otherwise, with the reason in the last error (see
//     SettleResult): ERROR_SEM_TIMEOUT when the command timed out, ERROR_ACCESS_DENIED
//     when the operating system refused to send it, ERROR_BUSY and ERROR_IO_DEVICE for
//     the other statuses.
//   IOCTL_SCSI_GET_ADDRESS: out is the 8-byte SCSI_ADDRESS. False (ERROR_INVALID_FUNCTION)
//     when the device has no SCSI address.
//   IOCTL_STORAGE_QUERY_PROPERTY: in is the query, out the descriptor (at least 8 bytes).
// Any other code: false, ERROR_INVALID_FUNCTION. Bad sizes or fields: ERROR_INVALID_PARAMETER
// or ERROR_INSUFFICIENT_BUFFER. An unknown handle: ERROR_INVALID_HANDLE.
bool DeviceIoControl(Handle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned);

// ---------------------------------------------------------------------------------------
// The device seam

struct ScsiAddress {
  uint8_t port = 0;
  uint8_t path = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  // The Length field IOCTL_SCSI_GET_ADDRESS reports; a driver that answers with 0 gives
  // no usable address.
  uint32_t length = kScsiAddressSize;
};

// One command for a device.
struct PassThroughRequest {
  const uint8_t* cdb = nullptr;
  uint8_t cdbLength = 0;
  uint8_t direction = 2;  // 0 data out, 1 data in, 2 no data
  uint8_t* data = nullptr;
  uint32_t length = 0;          // bytes of data; 0 when there is none
  uint32_t timeoutSeconds = 0;  // 0 = no limit
};

// What came back. Classify in this order: osError, then status and sense.
// ERROR_ACCESS_DENIED in osError means the operating system would not send the command
// (no permission for the device, or for that command).
struct PassThroughResult {
  uint32_t osError = 0;   // non-zero: transport failure (a Windows code; ERROR_SEM_TIMEOUT = timed out)
  uint8_t status = 0;     // SCSI status byte
  uint8_t senseLength = 0;
  uint8_t sense[32] = {};  // fixed-format sense (70h/71h)
  uint32_t residue = 0;    // bytes not moved, always within 0 .. length
  int64_t durationNs = 0;
};

// SCSI status bytes (SAM) that SettleResult tells apart (the ASPI target statuses too).
inline constexpr uint8_t kScsiStatusGood = 0x00;
inline constexpr uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr uint8_t kScsiStatusBusy = 0x08;

// A device's result as the pass-through reports it, whatever the driver below did:
//   - only GOOD succeeds. CHECK CONDITION with sense stays as it is (the caller reads the
//     sense); BUSY becomes ERROR_BUSY; CHECK CONDITION without sense and every other
//     status (RESERVATION CONFLICT, TASK SET FULL, ...) become ERROR_IO_DEVICE. Nothing
//     counts as moved then;
//   - a good command's residue counts only below the request's length: drivers report
//     0, the exact count or the whole buffer, so a residue of the whole buffer (or more)
//     says nothing and the whole length counts as moved. The reply's own length fields
//     bound what is read from it.
PassThroughResult SettleResult(const PassThroughRequest& request, PassThroughResult result);

// An open device. Execute may be called from any thread, one command at a time per device.
class Device {
 public:
  virtual ~Device() = default;
  virtual PassThroughResult Execute(const PassThroughRequest& request) = 0;
  // The device's SCSI address; false when it has none.
  virtual bool GetAddress(ScsiAddress* address) = 0;
  virtual uint32_t BusType() = 0;  // StorageBusType
  // INQUIRY-style identification for the storage descriptor (may be empty).
  virtual void Ids(std::string* vendor, std::string* product, std::string* revision,
                   std::string* serial) = 0;
};

// A provider's view of one device before it is opened.
struct DeviceDescription {
  std::string id;           // unique within its provider
  std::string path;         // the device's own name for messages ("/dev/sr0")
  bool addressKnown = false;  // address below is valid (used to place later providers' ports)
  ScsiAddress address;
  // Peripheral device type (SPC): 5 for a CD/DVD/BD device. A root of any other type is
  // not a DRIVE_CDROM.
  uint8_t deviceType = 5;
};

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;
  // The devices in a stable order. firstFreePort is one above the highest port that the
  // earlier providers' devices use (0 when none), for a provider that numbers its own.
  virtual std::vector<DeviceDescription> List(int firstFreePort) = 0;
  // Opens a device; null with *error set (a Windows error code) when it cannot be opened.
  virtual std::shared_ptr<Device> Open(const DeviceDescription& device, uint32_t* error) = 0;
};

// Adds a provider behind the others (the machine's own drives always come first).
void RegisterDeviceProvider(DeviceProvider* provider);
void UnregisterDeviceProvider(DeviceProvider* provider);

// The device's own name behind a root ("D:\" or "D:"), as a message to the user names it
// ("/dev/sr0"); empty when there is no such root.
std::string DevicePathOfRoot(const char* root);

// One device with its root (optical ones, and any other a provider lists).
struct OpticalDevice {
  char root[4] = {};  // "D:\"
  DeviceProvider* provider = nullptr;
  DeviceDescription description;
};
// All optical devices in root order, at most 23 (D: to Z:).
std::vector<OpticalDevice> ListOpticalDevices();

// The open device behind a handle from CreateFile; null (ERROR_INVALID_HANDLE) otherwise.
std::shared_ptr<Device> DeviceOfHandle(Handle device);

// Where the machine's own drives are looked for: "/dev" and "/sys" unless a test points
// them elsewhere (an empty string restores the default).
void SetDeviceFoldersForTesting(const std::string& devFolder, const std::string& sysFolder);

// ---------------------------------------------------------------------------------------
// Events and waits

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr uint32_t INFINITE = 0xFFFFFFFF;

// CreateEvent; kInvalidHandle when it fails.
Handle CreateEvent(bool manualReset, bool initiallySignalled);
bool SetEvent(Handle event);
bool ResetEvent(Handle event);
// Waits until the event is signalled or the milliseconds have passed.
//
// In simulated time a wait cannot block on the modelled clock. It blocks while some
// asynchronous work is in flight (BeginAsyncWork..EndAsyncWork, which the ASPI manager
// brackets each request it queues for its worker with); an event signalled after the
// deadline on the modelled clock counts as a time-out; with no work in flight the clock
// moves to the deadline at once and the wait times out.
uint32_t WaitForSingleObject(Handle event, uint32_t milliseconds);
void BeginAsyncWork();
void EndAsyncWork();

// Makes CreateEvent fail, for tests of the code that has to do without an event.
void SetEventCreationFailsForTesting(bool fail);

// ---------------------------------------------------------------------------------------
// Modules

using ModuleHandle = void*;

// LoadLibrary("NAME") loads libname.so (lower case, a ".dll" ending dropped) from the
// executable's folder, then from the library path. Names with a path separator are
// refused, and the current folder is never searched. Null with ERROR_MOD_NOT_FOUND when
// the module is not found.
ModuleHandle LoadLibrary(const std::string& name);
// Null with ERROR_PROC_NOT_FOUND when the module has no such export.
void* GetProcAddress(ModuleHandle module, const char* name);
bool FreeLibrary(ModuleHandle module);
// Makes LoadLibrary search only this folder (a missing folder finds nothing); an empty
// string restores the normal search.
void SetModuleFolderForTesting(const std::string& folder);

}  // namespace platform
