/*
 * Implements OSInfo's registry access, temp folder and version text on top of the platform layer.
 * Each registry method turns the section into a key path with KeyPath. The readers fetch the value
 * as raw bytes through QueryValue and then cut, bound or reassemble them. The writers create the
 * key before SetValue. Integers travel as four little-endian bytes both ways, so RegWriteInt and
 * RegReadDword agree.
 */
#include "drive/OSInfo.h"

#include <cstring>
#include <vector>

#include "platform/Registry.h"
#include "platform/System.h"

namespace {

// Section "Brivel" gives "SOFTWARE\Brivel\"; every read and write of one section goes to this same
// path.
std::string KeyPath(const std::string& section) { return "SOFTWARE\\" + section + "\\"; }

// The size of RegReadRaw's dest array; a longer value is refused rather than cut to fit.
constexpr size_t kRawLimit = 256;

}  // namespace

OSInfo::OSInfo() { DetectVersion(); }

void OSInfo::DetectVersion() {
  // This platform always offers the pass-through interface.
  isNT = 1;
}

std::string OSInfo::RegReadString(const std::string& section, const std::string& name,
                                  const std::string& defaultText) const {
  // Unlike the raw read, a string has no length limit: a long path must read back whole,
  // or the next save would replace the user's setting with the default.
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!platform::registry::QueryValue(KeyPath(section), name, &type, &data)) return defaultText;
  std::string text(data.begin(), data.end());
  // Drops a stored terminating zero and anything after it; a value without one keeps all its
  // bytes.
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

bool OSInfo::RegReadRaw(const std::string& section, const std::string& name,
                        uint8_t dest[256]) const {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!platform::registry::QueryValue(KeyPath(section), name, &type, &data)) return false;
  if (data.size() > kRawLimit) return false;
  // An empty value returns true with dest untouched, and bytes of dest past the value's length
  // keep their old contents.
  if (!data.empty()) std::memcpy(dest, data.data(), data.size());
  return true;
}

bool OSInfo::RegWriteString(const std::string& section, const std::string& name,
                            const std::string& text) const {
  const std::string key = KeyPath(section);
  if (!platform::registry::CreateKey(key)) return false;
  return platform::registry::SetValue(key, name, platform::registry::kString, text.data(),
                                      text.size());
}

uint32_t OSInfo::RegReadInt(const std::string& section, const std::string& name,
                            uint32_t defaultValue) const {
  uint32_t value = 0;
  // value is only used when the read succeeded, so any failure yields defaultValue.
  return RegReadDword(section, name, &value) ? value : defaultValue;
}

bool OSInfo::RegReadDword(const std::string& section, const std::string& name,
                          uint32_t* dest) const {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!platform::registry::QueryValue(KeyPath(section), name, &type, &data)) return false;
  if (data.size() > 4) return false;
  // The stored type is not checked; a shorter value fills the low bytes.
  uint8_t bytes[4] = {};
  // E.g. two stored bytes 34 12 give 0x00001234.
  if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
  *dest = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

bool OSInfo::RegWriteInt(const std::string& section, const std::string& name,
                         uint32_t value) const {
  const std::string key = KeyPath(section);
  if (!platform::registry::CreateKey(key)) return false;
  // Low byte first, the order RegReadDword reassembles: 0x1234 is stored as 34 12 00 00.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return platform::registry::SetValue(key, name, platform::registry::kDword, bytes, 4);
}

std::string OSInfo::GetTempDir() const {
  std::string temp = platform::GetTempPath();
  if (!temp.empty()) return temp;
  std::string folder = platform::ExecutableFolder();
  // Guarantees the trailing separator; an empty folder yields "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string OSInfo::GetExeVersion() const {
  platform::FileVersion v;
  if (!platform::GetFileVersion(&v)) return "";
  // Version fields 1, 2 and 3 give "1.2.3".
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
}
