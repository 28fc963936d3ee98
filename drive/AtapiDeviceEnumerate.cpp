// Finding the drives: the walk through the transport's devices, their order, and the
// identification of each drive (INQUIRY, CD-R writing, drive kind).
//
// The table has room for 16 drives. Both walks stop once it is full: a 17th drive and
// any after it are left out rather than written past the table.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "drive/AtapiDevice.h"
#include "platform/Aspi.h"
#include "platform/Devices.h"

namespace {

// "\\.\" followed by the first two characters of a root ("D:\" gives "\\.\D:").
std::string DeviceNameOf(const char* root) {
  std::string name = "\\\\.\\";
  if (root != nullptr && root[0] != '\0') {
    name += root[0];
    if (root[1] != '\0') name += root[1];
  }
  return name;
}

// The order of the table: port, path, target, LUN. Worked out in 32 bits so that a port
// of 16 or more sorts after the lower ones instead of wrapping round.
int32_t SortKey(const DriveEntry& e) {
  return static_cast<int32_t>(e.port) * 4096 + static_cast<int32_t>(e.path) * 256 +
         static_cast<int32_t>(e.target) * 16 + static_cast<int32_t>(e.lun);
}

}  // namespace

void AtapiDevice::EnumerateDrives() {
  std::memset(drives, 0, sizeof drives);
  driveCount = 0;
  if (useAspi)
    EnumerateAspi();
  else
    EnumerateSpti();
  NoteUnopenableRoots();

  for (DriveEntry& e : drives) {
    if (!e.present) continue;
    ++driveCount;
    e.viaAspi = useAspi;
  }
  SortDrives();

  // One INQUIRY budget for the whole walk: a drive that never answers cannot hold up
  // the start of the program for long, and the drives after it keep empty IDs.
  int inquiryAttempts = 0;
  for (int16_t i = 0; i < kMaxDrives && drives[i].present; ++i) {
    SelectDrive(i);  // a drive that fails to open simply fails every command below
    WaitWhileUnitAttention();
    bool identified = false;
    while (!identified && inquiryAttempts < kInquiryBudget) {
      ++inquiryAttempts;
      identified = ReadInquiryIds();
    }
    DriveEntry& e = drives[i];
    if (identified) {
      std::memset(e.idText, 0, sizeof e.idText);
      std::memset(e.vendor, 0, sizeof e.vendor);
      std::memset(e.product, 0, sizeof e.product);
      std::memset(e.revision, 0, sizeof e.revision);
      std::memcpy(e.vendor, vendor, sizeof e.vendor);
      std::memcpy(e.product, product, sizeof e.product);
      std::memcpy(e.revision, revision, sizeof e.revision);
      std::memcpy(e.idText, vendor, 8);
      std::memcpy(e.idText + 8, product, 16);
    }
    e.cdrWriter = CanWriteCdR() ? 1 : 0;
    StoreDriveKind(i);
    CloseDrive();
  }
}

void AtapiDevice::NoteUnopenableRoots() {
  openFailures.clear();
  const uint32_t needed = platform::GetLogicalDriveStrings(0, nullptr);
  std::string list(needed, '\0');
  const uint32_t written = platform::GetLogicalDriveStrings(needed, list.data());
  if (written == 0 || written >= needed) return;
  for (const char* root = list.data(); root < list.data() + written && *root != '\0';
       root += std::strlen(root) + 1) {
    if (platform::GetDriveType(root) != platform::DRIVE_CDROM) continue;
    const platform::Handle device = platform::CreateFile(DeviceNameOf(root));
    if (device != platform::kInvalidHandle) {
      platform::CloseHandle(device);
      continue;
    }
    const uint32_t error = platform::GetLastError();
    openFailures.push_back(OpenFailure{root, platform::DevicePathOfRoot(root), error});
  }
}

void AtapiDevice::EnumerateAspi() {
  // A manager that failed to load has no entry points, and none may be called.
  if (!pfnSendAspiCommand) return;

  auto adapterInquiry = [this](uint8_t* srb, uint8_t adapter) {
    std::memset(srb, 0, aspi::inquiry::kSize);
    srb[aspi::kCmd] = aspi::SC_HA_INQUIRY;
    srb[aspi::kHaId] = adapter;
    pfnSendAspiCommand(srb);
    return srb[aspi::kStatus] == aspi::SS_COMP;
  };

  alignas(8) uint8_t inquiry[aspi::inquiry::kSize];
  if (!adapterInquiry(inquiry, 0)) return;
  const int adapters = inquiry[aspi::inquiry::kCount];

  int next = 0;
  for (int a = 0; a < adapters; ++a) {
    // An adapter that stops answering ends the walk with what was found so far.
    if (!adapterInquiry(inquiry, static_cast<uint8_t>(a))) return;
    for (int t = 0; t < 16; ++t) {
      for (int l = 0; l < 8; ++l) {
        if (next >= kMaxDrives) return;  // the table is full
        alignas(8) uint8_t type[aspi::devtype::kSize] = {};
        type[aspi::kCmd] = aspi::SC_GET_DEV_TYPE;
        type[aspi::kHaId] = static_cast<uint8_t>(a);
        type[aspi::devtype::kTarget] = static_cast<uint8_t>(t);
        type[aspi::devtype::kLun] = static_cast<uint8_t>(l);
        pfnSendAspiCommand(type);
        if (type[aspi::kStatus] != aspi::SS_COMP || type[aspi::devtype::kDeviceType] != 5)
          continue;  // no device, or not a CD/DVD device
        DriveEntry& e = drives[next++];
        e.present = 1;
        e.port = static_cast<int16_t>(a);
        e.target = static_cast<int16_t>(t);
        e.lun = static_cast<int16_t>(l);
        e.path = 0;
      }
    }
  }
}

void AtapiDevice::EnumerateSpti() {
  const uint32_t needed = platform::GetLogicalDriveStrings(0, nullptr);
  if (needed == 0) return;
  std::unique_ptr<char[]> list(new (std::nothrow) char[needed]());
  if (!list) return;
  const uint32_t written = platform::GetLogicalDriveStrings(needed, list.get());
  // Nothing, or a list that grew between the two calls and was not written.
  if (written == 0 || written >= needed) return;

  int next = 0;
  int16_t highestPort = 0;
  const char* end = list.get() + written;
  for (const char* root = list.get(); root < end && *root != '\0';
       root += std::strlen(root) + 1) {
    if (platform::GetDriveType(root) != platform::DRIVE_CDROM) continue;
    if (next >= kMaxDrives) break;  // the table is full
    DriveEntry& e = drives[next];
    std::memset(&e, 0, sizeof e);
    std::strncpy(e.rootPath, root, sizeof e.rootPath - 1);
    e.viaAspi = 0;
    int16_t port = 0, path = 0, target = 0, lun = 0;
    if (GetScsiAddress(root, &port, &path, &target, &lun)) {
      e.present = 1;
      e.port = port;
      e.path = path;
      e.target = target;
      e.lun = lun;
      if (port > highestPort) highestPort = port;
    }
    GetStorageProperty(root, e.storageDescriptor);
    // A root that is not listed leaves its entry to the next one, so that a drive that
    // cannot be opened never takes a place in the table from one that can.
    if (e.present)
      ++next;
    else
      std::memset(&e, 0, sizeof e);
  }

  // Drives the driver gave no address take the ports above the highest one, in the
  // order of their roots.
  int16_t port = highestPort;
  for (int i = 0; i < next; ++i)
    if (drives[i].present && drives[i].port == -1) drives[i].port = ++port;
}

void AtapiDevice::SortDrives() {
  // Each round takes the smallest key among the entries left, the lowest index first
  // among equal keys, so the order is stable.
  DriveEntry sorted[kMaxDrives] = {};
  bool taken[kMaxDrives] = {};
  int count = 0;
  for (;;) {
    int best = -1;
    int32_t bestKey = 0;
    for (int i = 0; i < kMaxDrives; ++i) {
      if (!drives[i].present || taken[i]) continue;
      const int32_t key = SortKey(drives[i]);
      if (best < 0 || key < bestKey) {
        best = i;
        bestKey = key;
      }
    }
    if (best < 0) break;
    taken[best] = true;
    sorted[count++] = drives[best];
  }
  std::memcpy(drives, sorted, sizeof drives);
}

bool AtapiDevice::ReadInquiryIds() {
  // A short reply must not leave an earlier reply's bytes in the IDs.
  ClearReply(96);
  if (!Inquiry(false, false, 0, 96)) return false;
  std::memset(vendor, 0, sizeof vendor);
  std::memset(product, 0, sizeof product);
  std::memset(revision, 0, sizeof revision);
  std::memcpy(vendor, readBuf + 8, 8);      // T10 vendor identification
  std::memcpy(product, readBuf + 16, 16);   // product identification
  std::memcpy(revision, readBuf + 32, 4);   // product revision level
  for (int i = 8; i < 32; ++i)
    if (readBuf[i] != 0) return true;
  return false;
}

bool AtapiDevice::GetScsiAddress(const char* root, int16_t* port, int16_t* path,
                                 int16_t* target, int16_t* lun) {
  const platform::Handle device = platform::CreateFile(DeviceNameOf(root));
  if (device == platform::kInvalidHandle) return false;
  uint8_t address[platform::kScsiAddressSize] = {};
  uint32_t returned = 0;
  const bool ok = platform::DeviceIoControl(device, platform::IOCTL_SCSI_GET_ADDRESS, nullptr, 0,
                                            address, sizeof address, &returned);
  platform::CloseHandle(device);
  if (!ok) {
    // Listed all the same; EnumerateSpti gives it a port of its own.
    *port = -1;
    *path = *target = *lun = 0;
    return true;
  }
  if (platform::GetLe32(address) == 0) return false;  // SCSI_ADDRESS.Length
  *port = address[4];
  *path = address[5];
  *target = address[6];
  *lun = address[7];
  return true;
}

bool AtapiDevice::GetStorageProperty(const char* root, uint8_t descriptor[40]) {
  const platform::Handle device = platform::CreateFile(DeviceNameOf(root));
  if (device == platform::kInvalidHandle) return false;
  // The query (device property, standard query) is all zero; the reply comes back over it.
  std::memset(descriptor, 0, platform::storage::kDescriptorSize);
  uint32_t returned = 0;
  const bool ok = platform::DeviceIoControl(
      device, platform::IOCTL_STORAGE_QUERY_PROPERTY, descriptor, platform::storage::kDescriptorSize,
      descriptor, platform::storage::kDescriptorSize, &returned);
  platform::CloseHandle(device);
  return ok;
}
