// Who made the disc and the drive's flash chip: the ID reads of DVD and BD media and the
// lookups in the maker tables (drive/MakerTables.h).
#include <cstring>
#include <string>

#include "drive/AtapiDevice.h"
#include "drive/MakerTables.h"

namespace {

// READ DISC STRUCTURE media type field.
constexpr uint8_t kDvdStructure = 0;
constexpr uint8_t kBdStructure = 1;

// MediaType codes this file decides by.
constexpr int kMediaLightScribe = 2;
constexpr int kMediaLastCd = 15;
constexpr int kMediaDvdRom = 16;
constexpr int kMediaDvdRam = 17;
constexpr int kMediaLastDvdMinus = 21;
constexpr int kMediaFirstDvdPlus = 22;
constexpr int kMediaLastDvdPlus = 25;
constexpr int kMediaLastBd = 28;
constexpr int kMediaLastHdDvd = 31;

// DriveKind 4, COMBO: kinds above it can read the ADIP through the vendor command.
constexpr uint8_t kKindCombo = 4;

// The text up to its first NUL, without the characters up to and including the blank at
// either end.
std::string Trimmed(const char* text) {
  std::string s(text);
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  size_t e = s.size();
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Trimmed(const std::string& text) { return Trimmed(text.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Table lookups

std::optional<std::string_view> AtapiDevice::FlashChipName(uint8_t id0, uint8_t id1) const {
  return FlashChipNameOf(id0, id1);
}

std::string_view AtapiDevice::AtipManufacturer(uint32_t leadInKey) const {
  return AtipManufacturerOf(leadInKey);
}

std::optional<std::string_view> AtapiDevice::LightScribeLookup(const uint8_t* id) const {
  if (id == nullptr) return std::nullopt;
  return LightScribeMakerOf(std::span<const uint8_t, 15>(id, 15));
}

std::optional<std::string_view> AtapiDevice::LightScribeMaker() {
  if (readCap < 70) return std::nullopt;
  ClearReply(70);
  if (!ModeSense10(false, 0, 0x32, 70)) return std::nullopt;  // current values, page 32h
  return LightScribeLookup(readBuf + 16);  // the media ID's bytes 1-15
}

// ---------------------------------------------------------------------------------------
// ID reads. Each zeroes its buffer first and clears the reply area before the command,
// so neither a failed read nor a short reply leaves stale or unterminated text.

bool AtapiDevice::ReadStructureReply(uint8_t mediaType, uint8_t format, uint16_t allocation) {
  if (readCap < allocation) return false;
  ClearReply(allocation);
  return ReadDiscStructure(mediaType, 0, 0, format, allocation, 0);
}

bool AtapiDevice::ReadAdipReply() {
  // Drives that know the vendor ADIP read give the ID of DVD+ and later discs from it.
  if (currentKind <= kKindCombo || GetMediaType() < kMediaFirstDvdPlus) return false;
  ClearReply(12);
  return VendorReadAdipInfo();
}

char* AtapiDevice::BdManufacturerId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kBdManufacturerIdSize);
  if (ReadStructureReply(kBdStructure, 0x00, 4096))  // disc information
    std::memcpy(out, readBuf + 104, 6);              // disc manufacturer ID
  return out;
}

char* AtapiDevice::BdMediaTypeId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kBdMediaTypeIdSize);
  if (ReadStructureReply(kBdStructure, 0x00, 4096))  // disc information
    std::memcpy(out, readBuf + 110, 3);              // media type ID
  return out;
}

char* AtapiDevice::DvdPlusManufacturerId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kDvdPlusManufacturerIdSize);
  if (readCap < 35) return out;
  if (ReadAdipReply()) {
    std::memcpy(out, readBuf, 8);
    return out;
  }
  if (ReadStructureReply(kDvdStructure, 0x00, 34))  // physical format
    std::memcpy(out, readBuf + 23, 8);              // ADIP manufacturer ID
  return out;
}

char* AtapiDevice::DvdPlusMediaTypeId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kDvdPlusMediaTypeIdSize);
  if (readCap < 35) return out;
  if (ReadAdipReply()) {
    std::memcpy(out, readBuf + 8, 4);
    return out;
  }
  if (ReadStructureReply(kDvdStructure, 0x00, 35))  // physical format
    std::memcpy(out, readBuf + 31, 4);  // media type ID and the byte after it
  return out;
}

char* AtapiDevice::DvdMinusManufacturerId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kDvdMinusManufacturerIdSize);
  if (ReadStructureReply(kDvdStructure, 0x0E, 48)) {  // pre-recorded information
    std::memcpy(out, readBuf + 21, 6);      // manufacturer ID, first part
    std::memcpy(out + 6, readBuf + 29, 6);  // second part
  }
  return out;
}

char* AtapiDevice::DvdRamMediaId(char* out) {
  if (out == nullptr) return nullptr;
  std::memset(out, 0, kDvdRamMediaIdSize);
  if (ReadStructureReply(kDvdStructure, 0x00, 4096))  // physical format
    std::memcpy(out, readBuf + 553, 64);              // disc manufacturing information
  return out;
}

// ---------------------------------------------------------------------------------------
// The disc's maker and media ID

std::optional<std::string_view> AtapiDevice::MediaManufacturer(int t) {
  // A drive still spinning up would fail the reads; after a time-out they simply fail.
  WaitReady(60, 300);
  if (t <= 1 || t > kMediaLastHdDvd) return std::nullopt;
  if (t == kMediaLightScribe) return LightScribeMaker();
  if (t <= kMediaLastCd) return AtipManufacturer(AtipTime(1));  // ATIP lead-in start
  if (t == kMediaDvdRom) {
    // A pressed disc may still be a DVD-R: one with pre-recorded information is read
    // like one, any other like a DVD+.
    ClearReply(48);
    t = ReadDiscStructure(kDvdStructure, 0, 0, 0x0E, 48, 0) ? kMediaLastDvdMinus
                                                            : kMediaFirstDvdPlus;
  }
  if (t == kMediaDvdRam) {
    char id[kDvdRamMediaIdSize];
    return MediaMakerSubstring(DvdRamMediaId(id));
  }
  if (t <= kMediaLastDvdMinus) {
    char id[kDvdMinusManufacturerIdSize];
    return MediaMakerSubstring(DvdMinusManufacturerId(id));
  }
  if (t <= kMediaLastDvdPlus || t > kMediaLastBd) {
    char id[kDvdPlusManufacturerIdSize];
    return MediaMakerOfId(DvdPlusManufacturerId(id));
  }
  char id[kBdManufacturerIdSize];
  return MediaMakerOfId(BdManufacturerId(id));
}

std::string AtapiDevice::MediaIdText(int t) {
  if (t == kMediaDvdRam) {
    char id[kDvdRamMediaIdSize];
    return DvdRamMediaId(id);
  }
  if (t <= kMediaLastDvdMinus) {
    // Control bytes and bytes above 7Fh become blanks, and no blank stays.
    char id[kDvdMinusManufacturerIdSize];
    DvdMinusManufacturerId(id);
    std::string text;
    for (size_t i = 0; i < kDvdMinusManufacturerIdSize - 1; ++i) {
      const unsigned char c = static_cast<unsigned char>(id[i]);
      if (c > ' ' && c <= 0x7F) text += static_cast<char>(c);
    }
    return text;
  }
  if (t <= kMediaLastDvdPlus) {
    char maker[kDvdPlusManufacturerIdSize];
    char type[kDvdPlusMediaTypeIdSize];
    DvdPlusManufacturerId(maker);
    DvdPlusMediaTypeId(type);
    return Trimmed(Trimmed(maker) + type);
  }
  if (t <= kMediaLastBd) {
    char maker[kBdManufacturerIdSize];
    char type[kBdMediaTypeIdSize];
    BdManufacturerId(maker);
    BdMediaTypeId(type);
    return Trimmed(Trimmed(maker) + type);
  }
  return {};
}
