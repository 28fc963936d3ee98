/*
 * Lists /dev/sr* drives, opens them and runs pass-through commands through the SG_IO ioctl. The
 * provider scans the device folder and reads each drive's SCSI address from sysfs, and Open hands
 * back an SgDevice that owns the file descriptor. Execute fills the header with FillHeader, runs
 * the ioctl, copies the reply fields into a Reply and lets MapReply turn it into the result. The
 * bus type, the fallback address and the identity texts all come from the sysfs folder of srN. The
 * dev and sys folders are shared state that SetFolders can change, so each reader copies them
 * under a lock first.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/SgIo.h"

namespace platform::sgio {
namespace {

// MapReply compares the kDid values with host_status and the two driver values with the low four
// bits of driver_status; kDriverSense there counts as no driver error.
constexpr uint8_t kDidNoConnect = 0x01;
constexpr uint8_t kDidTimeOut = 0x03;
constexpr uint8_t kDriverTimeout = 0x06;
constexpr uint8_t kDriverSense = 0x08;

// Guards both folder texts, so a reader never sees the dev folder of one SetFolders call paired
// with the sys folder of another.
std::mutex g_folderLock;
std::string g_devFolder = "/dev";
std::string g_sysFolder = "/sys";

void Folders(std::string* dev, std::string* sys) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  *dev = g_devFolder;
  *sys = g_sysFolder;
}

// Gives the first line of the file with blanks and line ends trimmed; a missing file or a line of
// blanks only gives the empty text.
std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  size_t end = text.find_last_not_of(" \t\r\n");
  size_t begin = text.find_first_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The resolved sysfs folder of the SCSI device behind srN, or "" when there is none.
std::string SysfsDevicePath(const std::string& sys, const std::string& name) {
  // With sys "/sys" and name "sr0" this is "/sys/class/block/sr0/device", which realpath resolves
  // to the device folder whose last part is the H:C:T:L name.
  std::string link = sys + "/class/block/" + name + "/device";
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool SysfsAddress(const std::string& sys, const std::string& name, ScsiAddress* address) {
  std::string path = SysfsDevicePath(sys, name);
  if (path.empty()) return false;
  // The text after the last '/' is the device's name, such as "1:0:0:0".
  return ParseHctl(path.substr(path.rfind('/') + 1), address);
}

// SATA when the ATA link of the path reports a SATA speed.
bool SataLink(const std::string& sys, const std::string& path) {
  // For ".../ata3/host2/..." the digits "3" name the link, so this reads
  // /sys/class/ata_link/link3/sata_spd; no "/ata", no digits after it, an empty file or a text
  // starting with '<' all give false.
  size_t at = path.find("/ata");
  if (at == std::string::npos) return false;
  size_t begin = at + 4, end = begin;
  while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
  if (end == begin) return false;
  std::string speed = ReadTrimmed(sys + "/class/ata_link/link" + path.substr(begin, end - begin) +
                                  "/sata_spd");
  return !speed.empty() && speed[0] != '<';
}

class SgDevice final : public Device {
 public:
  SgDevice(int fd, std::string name, std::string sys)
      : fd_(fd), name_(std::move(name)), sys_(std::move(sys)) {}
  ~SgDevice() override { ::close(fd_); }

  PassThroughResult Execute(const PassThroughRequest& request) override {
    // Runs one command at a time on this open drive, because every caller holding this device
    // shares its descriptor.
    std::lock_guard<std::mutex> hold(lock_);
    sg_io_hdr_t header;
    uint8_t sense[64] = {};
    FillHeader(request, &header, sense, sizeof sense);
    // Only the ioctl is timed, so durationNs leaves out the header setup and the reply mapping.
    auto begin = std::chrono::steady_clock::now();
    Reply reply;
    reply.ioctlResult = ::ioctl(fd_, SG_IO, &header);
    // errno is taken at once, before another call can overwrite it.
    reply.error = reply.ioctlResult < 0 ? errno : 0;
    auto end = std::chrono::steady_clock::now();
    reply.status = header.status;
    reply.hostStatus = header.host_status;
    reply.driverStatus = header.driver_status;
    reply.resid = header.resid;
    reply.senseWritten = header.sb_len_wr;
    reply.sense = sense;
    // dxfer_len is 0 when FillHeader found no data phase, so the residue is then clamped to 0.
    PassThroughResult result = MapReply(reply, header.dxfer_len);
    result.durationNs = std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count();
    return result;
  }

  bool GetAddress(ScsiAddress* address) override {
    struct sg_scsi_id id;
    // Zeroed, so any field the driver leaves unfilled reads as 0.
    std::memset(&id, 0, sizeof id);
    if (::ioctl(fd_, SG_GET_SCSI_ID, &id) == 0) {
      address->port = static_cast<uint8_t>(id.host_no);
      address->path = static_cast<uint8_t>(id.channel);
      address->target = static_cast<uint8_t>(id.scsi_id);
      address->lun = static_cast<uint8_t>(id.lun);
      return true;
    }
    // The sr driver does not always answer SG_GET_SCSI_ID; sysfs knows the address too.
    return SysfsAddress(sys_, name_, address);
  }

  uint32_t BusType() override {
    std::string path = SysfsDevicePath(sys_, name_);
    // No resolved sysfs folder means an unknown bus; otherwise the folder's path picks the bus,
    // and the ATA link's speed tells SATA from ATAPI.
    return path.empty() ? kBusTypeUnknown : BusTypeOfSysfsPath(path, SataLink(sys_, path));
  }

  void Ids(std::string* vendor, std::string* product, std::string* revision,
           std::string* serial) override {
    // Vendor, model and revision are each the first trimmed line of a sysfs file, empty when that
    // file is missing; no serial is read, so it is always cleared.
    std::string base = sys_ + "/class/block/" + name_ + "/device/";
    *vendor = ReadTrimmed(base + "vendor");
    *product = ReadTrimmed(base + "model");
    *revision = ReadTrimmed(base + "rev");
    serial->clear();
  }

 private:
  std::mutex lock_;
  int fd_;
  std::string name_;
  std::string sys_;
};

class SgProvider final : public DeviceProvider {
 public:
  // The argument is not used.
  std::vector<DeviceDescription> List(int) override {
    std::string dev, sys;
    Folders(&dev, &sys);
    std::vector<std::pair<long, std::string>> names;
    if (DIR* dir = ::opendir(dev.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Keeps only "sr" followed by one or more digits: "sr0" and "sr12" pass, "sr" and "sr0a"
        // do not.
        if (std::strncmp(n, "sr", 2) != 0 || n[2] == '\0') continue;
        if (!std::all_of(n + 2, n + std::strlen(n),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
          continue;
        names.emplace_back(std::strtol(n + 2, nullptr, 10), n);
      }
      ::closedir(dir);
    }
    // Pairs sort by number first, so sr2 comes before sr10, the reverse of a sort by text.
    std::sort(names.begin(), names.end());
    std::vector<DeviceDescription> devices;
    for (const auto& [number, name] : names) {
      DeviceDescription d;
      d.id = name;
      d.path = dev + "/" + name;
      // The address comes from sysfs alone, so listing opens no drive; addressKnown is false when
      // sysfs gives no H:C:T:L name.
      d.addressKnown = SysfsAddress(sys, name, &d.address);
      devices.push_back(d);
    }
    return devices;
  }

  std::shared_ptr<Device> Open(const DeviceDescription& device, uint32_t* error) override {
    std::string dev, sys;
    Folders(&dev, &sys);
    // Builds the path from id and the current dev folder rather than from device.path, so a
    // SetFolders call between List and Open takes effect; error is written only on failure, and
    // the SgDevice destructor closes the descriptor.
    int fd = ::open((dev + "/" + device.id).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *error = WindowsErrorOf(errno);
      return nullptr;
    }
    return std::make_shared<SgDevice>(fd, device.id, sys);
  }
};

}  // namespace

void FillHeader(const PassThroughRequest& request, sg_io_hdr_t* header, uint8_t* senseBuffer,
                uint8_t senseCapacity) {
  std::memset(header, 0, sizeof *header);
  header->interface_id = 'S';
  // Direction 2, a zero length or a null buffer each mean no data phase; direction 1 reads from
  // the device and any other value writes to it.
  const bool hasData = request.direction != 2 && request.length > 0 && request.data != nullptr;
  header->dxfer_direction =
      !hasData ? SG_DXFER_NONE : request.direction == 1 ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  header->dxfer_len = hasData ? request.length : 0;
  header->dxferp = hasData ? request.data : nullptr;
  header->cmd_len = request.cdbLength;
  header->cmdp = const_cast<unsigned char*>(request.cdb);
  header->mx_sb_len = senseCapacity;
  header->sbp = senseBuffer;
  // Milliseconds; no limit and anything that does not fit become the largest value.
  const uint64_t ms = static_cast<uint64_t>(request.timeoutSeconds) * 1000;
  // For example, 30 s gives 30000 ms, while 0 s, or 5,000,000 s (5e9 ms, above UINT_MAX), gives
  // UINT_MAX.
  header->timeout = (request.timeoutSeconds == 0 || ms > UINT_MAX) ? UINT_MAX
                                                                   : static_cast<unsigned>(ms);
}

uint8_t ToFixedSense(const uint8_t* sense, uint8_t length, uint8_t out[32]) {
  std::memset(out, 0, 32);
  if (sense == nullptr || length == 0) return 0;
  // The top bit is the valid flag; masking it off makes F0h count as 70h.
  const uint8_t code = sense[0] & 0x7F;
  // Descriptor sense holds the key in the low nibble of byte 1 and ASC and ASCQ in bytes 2 and 3,
  // while fixed sense holds them at bytes 2, 12 and 13. A descriptor reply shorter than 4 bytes
  // falls through and is copied as it came.
  if ((code == 0x72 || code == 0x73) && length >= 4) {
    out[0] = code == 0x72 ? 0x70 : 0x71;
    out[2] = sense[1] & 0x0F;
    out[7] = 10;  // additional length of an 18-byte fixed sense
    out[12] = sense[2];
    out[13] = sense[3];
    return 18;
  }
  // Fixed or unknown formats are copied, at most 32 bytes, even though the sense buffer in Execute
  // holds 64.
  const uint8_t n = std::min<uint8_t>(length, 32);
  std::memcpy(out, sense, n);
  return n;
}

PassThroughResult MapReply(const Reply& reply, uint32_t length) {
  PassThroughResult result;
  // A failed ioctl moved nothing, so the whole length is residue.
  if (reply.ioctlResult < 0) {
    result.osError = WindowsErrorOf(reply.error);
    result.residue = length;
    return result;
  }
  // Only the low four bits of driver_status count. A reply with host 0, driver 08h, status 0 and
  // no sense passes on as good, while host 03h gives ERROR_SEM_TIMEOUT with residue equal to
  // length.
  const uint8_t driver = reply.driverStatus & 0x0F;
  const bool hasSense = reply.senseWritten > 0 && reply.sense != nullptr;
  if (reply.status == 0 && !hasSense &&
      (reply.hostStatus != 0 || (driver != 0 && driver != kDriverSense))) {
    if (reply.hostStatus == kDidTimeOut || driver == kDriverTimeout)
      result.osError = ERROR_SEM_TIMEOUT;
    else if (reply.hostStatus == kDidNoConnect)
      result.osError = ERROR_DEVICE_NOT_CONNECTED;
    else
      result.osError = ERROR_IO_DEVICE;
    result.residue = length;
    return result;
  }
  result.status = reply.status;
  if (hasSense) result.senseLength = ToFixedSense(reply.sense, reply.senseWritten, result.sense);
  // With length 2048, a resid of -5 gives 0, 512 gives 512 and 4096 gives 2048.
  result.residue = reply.resid <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(reply.resid), length);
  return result;
}

uint32_t WindowsErrorOf(int error) {
  // ENOENT, ENXIO and ENODEV all read as a missing file; any errno not listed becomes
  // ERROR_GEN_FAILURE.
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case ETIMEDOUT:
      return ERROR_SEM_TIMEOUT;
    case EIO:
      return ERROR_IO_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ENOMEDIUM:
      return ERROR_NOT_READY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

uint32_t BusTypeOfSysfsPath(const std::string& path, bool sataLink) {
  // The first match wins, so a path holding both "/usb" and "/ata" counts as USB, and "/host" is
  // tried only after the others.
  if (path.find("/usb") != std::string::npos) return kBusTypeUsb;
  if (path.find("/ata") != std::string::npos) return sataLink ? kBusTypeSata : kBusTypeAtapi;
  if (path.find("/firewire") != std::string::npos || path.find("/fw") != std::string::npos)
    return kBusType1394;
  if (path.find("/host") != std::string::npos) return kBusTypeScsi;
  return kBusTypeUnknown;
}

bool ParseHctl(const std::string& text, ScsiAddress* address) {
  unsigned h, c, t, l;
  char tail;
  // The trailing %c catches anything after the fourth number: "1:0:0:0" gives 4 and passes,
  // "1:0:0:0x" gives 5 and fails.
  if (std::sscanf(text.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &tail) != 4) return false;
  // Each part must fit an 8-bit field of ScsiAddress.
  if (h > 255 || c > 255 || t > 255 || l > 255) return false;
  address->port = static_cast<uint8_t>(h);
  address->path = static_cast<uint8_t>(c);
  address->target = static_cast<uint8_t>(t);
  address->lun = static_cast<uint8_t>(l);
  return true;
}

DeviceProvider* MachineProvider() {
  // Constructed on the first call and shared by every caller after it.
  static SgProvider provider;
  return &provider;
}

void SetFolders(const std::string& devFolder, const std::string& sysFolder) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  // An empty folder text restores the default.
  g_devFolder = devFolder.empty() ? "/dev" : devFolder;
  g_sysFolder = sysFolder.empty() ? "/sys" : sysFolder;
}

}  // namespace platform::sgio
