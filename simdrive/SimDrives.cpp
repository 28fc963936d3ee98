/*
 * Publishes simulated drives to the platform's device list through a single provider. Each added
 * SimDrive gets a serial that becomes its device id. List derives a SCSI address and device type
 * for it from its profile, and Open wraps it in a SimDevice. SimDevice applies driver-like profile
 * behaviour around SimDrive::Execute: refusing vendor opcodes, reporting a whole-buffer residue,
 * and hiding or truncating the address. Drives can also be installed from a comma-separated list
 * of drive:disc profile pairs, given as text or in an environment variable.
 */
#include "simdrive/SimDrives.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/Devices.h"
#include "simdrive/Fields.h"

namespace simdrive {
namespace {

// Any unknown or empty name falls back to ATAPI.
uint32_t BusTypeOf(const std::string& name) {
  if (name == "scsi") return platform::kBusTypeScsi;
  if (name == "sata") return platform::kBusTypeSata;
  if (name == "usb") return platform::kBusTypeUsb;
  if (name == "1394") return platform::kBusType1394;
  if (name == "ata") return platform::kBusTypeAta;
  return platform::kBusTypeAtapi;
}

// One byte of a drive's SCSI address from its profile, within 0..255.
uint8_t AddressPart(const Profile& p, const char* key, int64_t fallback) {
  // Out-of-range values are clamped: target 300 becomes 255 and -1 becomes 0.
  return static_cast<uint8_t>(std::clamp<int64_t>(p.GetInt(key, fallback), 0, 255));
}

// The vendor-specific operation codes (SPC: C0h-FFh), which an operating system that
// filters pass-through commands lets an ordinary user send none of.
bool VendorOpcode(const platform::PassThroughRequest& request) {
  return request.cdbLength > 0 && request.cdb[0] >= 0xC0;
}

// One open simulated device, with what the operating system's driver adds on the way:
// the drive profile's "os_refuses" and "residue" keys.
class SimDevice final : public platform::Device {
 public:
  SimDevice(std::shared_ptr<SimDrive> drive, platform::ScsiAddress address)
      : drive_(std::move(drive)), address_(address) {}

  platform::PassThroughResult Execute(const platform::PassThroughRequest& request) override {
    const Profile& p = drive_->DriveProfile();
    // A refused command never reaches the drive, so its command count, log and simulated clock
    // stay unchanged.
    if (p.Get("os_refuses") == "vendor" && VendorOpcode(request)) {
      // Refused before it reaches the drive, as SG_IO answers EPERM.
      platform::PassThroughResult refused;
      refused.osError = platform::ERROR_ACCESS_DENIED;
      refused.residue = request.length;
      return refused;
    }
    platform::PassThroughResult result = drive_->Execute(request);
    // Some drivers report the whole buffer as the residue of a good command.
    if (p.Get("residue") == "whole" && result.osError == 0 && result.status == kStatusGood)
      result.residue = request.direction == 2 || request.data == nullptr ? 0 : request.length;
    return result;
  }
  bool GetAddress(platform::ScsiAddress* address) override {
    const std::string how = drive_->DriveProfile().Get("address");
    // With "none" no address is reported, and with "zero-length" the address is reported with
    // length 0. Any other value gives the address taken from the description at Open.
    if (how == "none") return false;
    *address = address_;
    if (how == "zero-length") address->length = 0;
    return true;
  }
  uint32_t BusType() override { return BusTypeOf(drive_->DriveProfile().Get("bus", "atapi")); }
  void Ids(std::string* vendor, std::string* product, std::string* revision,
           std::string* serial) override {
    const Profile& p = drive_->DriveProfile();
    *vendor = p.Get("vendor");
    *product = p.Get("product");
    *revision = p.Get("revision");
    *serial = p.Get("serial");
  }

 private:
  std::shared_ptr<SimDrive> drive_;
  platform::ScsiAddress address_;
};

class Provider final : public platform::DeviceProvider {
 public:
  std::vector<platform::DeviceDescription> List(int firstFreePort) override {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<platform::DeviceDescription> list;
    for (size_t i = 0; i < drives_.size(); ++i) {
      platform::DeviceDescription d;
      // The id is the serial in decimal; Open matches on this exact string.
      d.id = std::to_string(drives_[i].serial);
      const Profile& p = drives_[i].drive->DriveProfile();
      // For example, "simulated drive 3 (name)", or just "simulated drive 3" for a profile without
      // a name.
      d.path = "simulated drive " + d.id + (p.Name().empty() ? "" : " (" + p.Name() + ")");
      // The drives' own adapter, at targets 0, 1, ... unless the profile places it.
      d.address.port = AddressPart(p, "port", std::min(firstFreePort, 255));
      d.address.path = AddressPart(p, "path", 0);
      // The default target is the drive's position in the list, so it is 0, 1, ... for drives that
      // do not place themselves.
      d.address.target = AddressPart(p, "target", static_cast<int64_t>(std::min<size_t>(i, 255)));
      d.address.lun = AddressPart(p, "lun", 0);
      d.addressKnown = p.Get("address") != "none";
      // The default 5 is the SPC peripheral device type of a CD/DVD device; the clamp keeps the
      // value within the 5-bit field.
      d.deviceType = static_cast<uint8_t>(std::clamp<int64_t>(p.GetInt("device_type", 5), 0, 0x1F));
      list.push_back(d);
    }
    return list;
  }

  std::shared_ptr<platform::Device> Open(const platform::DeviceDescription& device,
                                         uint32_t* error) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& e : drives_) {
      if (std::to_string(e.serial) != device.id) continue;
      if (e.drive->DriveProfile().Get("open") == "denied") {
        *error = platform::ERROR_ACCESS_DENIED;
        return nullptr;
      }
      // The address comes from the caller's description and is not recomputed from the profile.
      return std::make_shared<SimDevice>(e.drive, device.address);
    }
    *error = platform::ERROR_FILE_NOT_FOUND;
    return nullptr;
  }

  std::shared_ptr<SimDrive> Add(std::shared_ptr<SimDrive> drive) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      drives_.push_back(Entry{nextSerial_++, drive});
    }
    // Called on every Add, outside the provider's lock.
    platform::RegisterDeviceProvider(this);
    return drive;
  }

  std::vector<std::shared_ptr<SimDrive>> All() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::shared_ptr<SimDrive>> all;
    for (const Entry& e : drives_) all.push_back(e.drive);
    return all;
  }

  // Drops only the provider's references: an already opened SimDevice keeps its drive alive
  // through its shared_ptr.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    drives_.clear();
  }

 private:
  struct Entry {
    uint64_t serial;  // the device id: a removed drive's id is never reused
    std::shared_ptr<SimDrive> drive;
  };
  std::mutex lock_;
  std::vector<Entry> drives_;
  uint64_t nextSerial_ = 1;
};

// Never destroyed: the platform keeps a pointer to it until the process ends.
Provider& TheProvider() {
  // Allocated on the heap and never deleted, so it outlives any static destructors that run at
  // exit.
  static Provider* provider = new Provider;
  return *provider;
}

}  // namespace

std::shared_ptr<SimDrive> AddDrive(Profile drive, Profile disc) {
  return TheProvider().Add(std::make_shared<SimDrive>(std::move(drive), std::move(disc)));
}

std::shared_ptr<SimDrive> AddDrive(const std::string& driveProfile, const std::string& discProfile,
                                   std::string* error) {
  Profile drive, disc;
  // If either profile fails to load, no drive is added and error holds the message from Load.
  if (!Profile::Load(driveProfile, &drive, error) || !Profile::Load(discProfile, &disc, error))
    return nullptr;
  return AddDrive(std::move(drive), std::move(disc));
}

std::vector<std::shared_ptr<SimDrive>> Drives() { return TheProvider().All(); }

void RemoveAllDrives() { TheProvider().Clear(); }

bool OnlySimulatedDrives() {
  const std::vector<platform::OpticalDevice> devices = platform::ListOpticalDevices();
  // Returns false when no optical device is listed at all.
  return !devices.empty() &&
         std::all_of(devices.begin(), devices.end(), [](const platform::OpticalDevice& d) {
           return d.provider == &TheProvider();
         });
}

bool InstallFromText(const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string pair;
  std::string errors;
  // Each comma-separated item is split at its first colon. Empty items are skipped, and an item
  // without a colon keeps the default message in why.
  while (std::getline(in, pair, ',')) {
    pair = Trim(pair);
    if (pair.empty()) continue;
    size_t colon = pair.find(':');
    std::string why = "expected drive-profile:disc-profile";
    if (colon != std::string::npos &&
        AddDrive(Trim(pair.substr(0, colon)), Trim(pair.substr(colon + 1)), &why))
      continue;
    // Each failure is recorded on its own line as the quoted item followed by the reason. Drives
    // from good items stay added even when others fail.
    errors += (errors.empty() ? "" : "\n") + ("\"" + pair + "\": " + why);
  }
  if (error && !errors.empty()) *error = errors;
  return errors.empty();
}

bool InstallFromEnvironment(std::string* error) {
  // An unset variable installs nothing and counts as success.
  const char* env = std::getenv("BRIVEL_SIMDRIVES");
  return env == nullptr || InstallFromText(env, error);
}

}  // namespace simdrive
