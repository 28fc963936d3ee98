// Identification tables: the drive's flash chip, the maker of a CD-R/RW from its ATIP
// lead-in start, the maker of a DVD/BD from its recorded manufacturer ID, and the maker of
// a LightScribe label side. Constant data with pure lookups; nothing here talks to a drive.
//
// Every name is a view of a NUL-terminated literal, so name->data() may be handed to C code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// --- Flash chips -------------------------------------------------------------------------

struct FlashChipRow {
  uint8_t id0;  // first ID byte the drive reports (manufacturer)
  uint8_t id1;  // second ID byte (device)
  std::string_view name;
};

// The 114 rows in table order; the last is FF FF "Unknown Flash Memory".
std::span<const FlashChipRow> FlashChipTable();

// The name of the first row whose two ID bytes equal id0/id1.
// Returns nullopt when no row has those bytes: an unknown chip has no name.
std::optional<std::string_view> FlashChipNameOf(uint8_t id0, uint8_t id1);

// --- ATIP lead-in makers -----------------------------------------------------------------

// A lead-in start mm:ss:ff as the number the ATIP tables use: mm x 10000 + ss x 100 + ff.
constexpr uint32_t AtipKey(uint32_t mm, uint32_t ss, uint32_t ff) {
  return mm * 10000 + ss * 100 + ff;
}

struct AtipMakerRow {
  uint32_t key;  // first lead-in start of this maker's range, see AtipKey
  std::string_view name;
};

// The 128 maker rows in ascending key order, then the closing row 99:59:74
// "Unknown Manufacturer". Row i covers the keys from its own up to the key of row i+1.
std::span<const AtipMakerRow> AtipMakerTable();

inline constexpr std::string_view kUnknownAtipMaker = "Unknown Manufacturer";

// The maker whose range holds leadInKey. Returns "Unknown Manufacturer" below the first
// row, at or above the closing row (99:59:74) and for a pressed disc's 255:255:255.
std::string_view AtipManufacturerOf(uint32_t leadInKey);

// --- DVD/BD media-ID makers --------------------------------------------------------------

struct MediaMakerRow {
  std::string_view id;     // at most 15 characters, upper case
  std::string_view maker;
};

// The 77 rows in table order; the first match in this order wins.
std::span<const MediaMakerRow> MediaMakerTable();

// The maker of the first row whose ID equals id as a whole (case matters). id ends at its
// first NUL, if it has one. Returns nullopt when no row equals it.
std::optional<std::string_view> MediaMakerExact(std::string_view id);

// The maker of the first row, in table order, whose ID occurs anywhere in text after text
// is turned to upper case (ASCII). text ends at its first NUL, if it has one.
// Returns nullopt when no ID occurs in it (always for an empty text).
std::optional<std::string_view> MediaMakerSubstring(std::string_view text);

// The search for a DVD+/HD DVD/BD manufacturer ID: exact first, then substring.
// Returns nullopt when both find nothing.
std::optional<std::string_view> MediaMakerOfId(std::string_view id);

// --- LightScribe media -------------------------------------------------------------------

struct LightScribeRow {
  uint8_t kind;                  // byte 0 of the media ID; not compared
  std::array<uint8_t, 15> id;    // media ID bytes 1-15 (MODE SENSE page 32h bytes 16-30)
  std::string_view maker;
};

// The 6 rows in table order.
std::span<const LightScribeRow> LightScribeTable();

// The maker of the first row whose 15 ID bytes equal id. Returns nullopt when none does.
std::optional<std::string_view> LightScribeMakerOf(std::span<const uint8_t, 15> id);
