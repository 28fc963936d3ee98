// Profile::Check: the values a drive or disc profile may hold.
//
// Profiles come from files a user names, so every key the simulated drive reads is
// checked before a drive is made of it: numbers in the range the replies and the model
// can carry (a count of milliseconds that becomes nanoseconds, an LBA of 32 bits, a
// field of one byte), words from their list, lists and rows of their form. A disc
// profile must not contradict itself: a recorded disc has a recorded track, a blank
// one has none, tracks follow each other in sessions counted from 1. Keys the drive
// does not read are left alone.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "simdrive/Fields.h"
#include "simdrive/Profile.h"

namespace simdrive {
namespace {

constexpr double kMaxLba = 4294967295.0;      // the last 32-bit block address
// 4294967296 is 2^32, one more than the last address, so a length of this size spans every address
// from 0.
constexpr double kMaxOffset = 4294967296.0;   // a move by at most the whole address range
constexpr double kMaxLevel = 1e9;             // errors per group
constexpr double kHour = 3'600'000;           // ms
constexpr double kDay = 86'400'000;           // ms

// One number of a value: decimal or 0x-prefixed hexadecimal, an integer; false when it
// is none.
bool Integer(const std::string& text, double* out) {
  // A leading blank is refused because strtoll would skip it. With base 0, "0x" reads hexadecimal
  // and a leading 0 reads octal, so "010" is 8, and errno catches a number beyond long long.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *out = static_cast<double>(v);
  return true;
}

// A real number (no "inf" or "nan").
bool Real(const std::string& text, double* out) {
  // strtod also takes exponents, so "1e3" is 1000; isfinite refuses "inf", "nan" and a number so
  // large that it overflows to infinity.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The items of a list separated by the separator, blanks around them dropped.
std::vector<std::string> Items(const std::string& text, char separator) {
  // Empty text yields no items, so an empty value passes every comma or row form.
  std::vector<std::string> out;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, separator)) out.push_back(Trim(item));
  // getline drops an empty field after the last separator, so it is added here: "1:2:" yields
  // three items with the last one empty, which then fails the number or word test instead of
  // passing as two.
  if (!text.empty() && text.back() == separator) out.push_back({});
  return out;
}

std::string Number(double v) {
  char text[32];
  // %.0f prints a bound as a whole number, e.g. 1e9 as 1000000000, rounding any fraction; every
  // bound in the rules is whole.
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

std::string RangeText(double lo, double hi) { return Number(lo) + " to " + Number(hi); }

// The form of a rule picks the branch of Mismatch that reads the value.
enum class Form {
  kInteger,   // one integer in lo..hi
  kReal,      // one real number in lo..hi
  kWord,      // one of the words
  kWords,     // comma-separated words of the list
  kIntegers,  // integers in lo..hi separated by commas or blanks
  kMsf,       // mm:ss:ff
  kRows,      // comma-separated rows of numbers joined by ':'
};

// The columns of a row: their names and ranges.
struct Column {
  const char* name;
  double lo, hi;
  // True reads the field with Integer, false with Real; lo and hi bound it inclusively.
  bool integer;
};

// lo and hi bound kInteger, kReal and kIntegers inclusively, words serves kWord and kWords, and
// columns serves kRows; kMsf carries its own range inside Mismatch.
struct Rule {
  const char* key;
  Form form;
  double lo = 0, hi = 0;
  const char* words = nullptr;  // kWord, kWords: blank-separated
  std::vector<Column> columns = {};
};

// A region row is lba:length, and a burst row adds two real error levels to it.
const std::vector<Column> kRegion = {{"lba", 0, kMaxLba, true}, {"length", 0, kMaxOffset, true}};
const std::vector<Column> kBurst = {{"lba", 0, kMaxLba, true},
                                    {"length", 0, kMaxOffset, true},
                                    {"first level", 0, kMaxLevel, false},
                                    {"second level", 0, kMaxLevel, false}};

const std::vector<Rule>& Rules() {
  // Built once on the first call and scanned by Check for each key. The bounds are doubles, which
  // hold every 32-bit value exactly, so 0xFFFFFFFF compares without loss. A key found in no rule
  // is accepted as it stands.
  static const std::vector<Rule> rules = {
      {"kind", Form::kWord, 0, 0, "drive disc"},
      // Drives.
      {"inquiry_version", Form::kInteger, 0, 255},
      {"bus", Form::kWord, 0, 0, "atapi sata ata usb scsi 1394"},
      {"latency_us", Form::kInteger, 0, 60'000'000},
      {"slow_every", Form::kInteger, 0, 0xFFFFFFFF},
      {"slow_ms", Form::kInteger, 0, kHour},
      {"rate_kib_s", Form::kInteger, 1, 10'000'000},
      {"address", Form::kWord, 0, 0, "none zero-length"},
      {"port", Form::kInteger, 0, 255},
      {"path", Form::kInteger, 0, 255},
      {"target", Form::kInteger, 0, 255},
      {"lun", Form::kInteger, 0, 255},
      {"device_type", Form::kInteger, 0, 31},
      {"open", Form::kWord, 0, 0, "denied"},
      {"os_refuses", Form::kWord, 0, 0, "vendor"},
      {"residue", Form::kWord, 0, 0, "whole exact"},
      {"toc_format", Form::kWord, 0, 0, "ignored"},
      {"profiles", Form::kIntegers, 0, 0xFFFF},
      {"features", Form::kIntegers, 0, 0xFFFF},
      {"dvdplusrw_write", Form::kInteger, 0, 1},
      {"get_configuration", Form::kInteger, 0, 1},
      {"get_performance", Form::kInteger, 0, 1},
      {"caps_read", Form::kInteger, 0, 255},
      {"caps_write", Form::kInteger, 0, 255},
      {"caps_misc", Form::kInteger, 0, 0xFFFFFFFF},
      {"buffer_kb", Form::kInteger, 0, 0xFFFF},
      {"read_speed_cd", Form::kInteger, 0, 0xFFFF},
      {"read_speed_dvd", Form::kInteger, 0, 0xFFFF},
      {"read_speed_bd", Form::kInteger, 0, 0xFFFF},
      {"write_speeds_cd", Form::kIntegers, 0, 0xFFFF},
      {"write_speeds_dvd", Form::kIntegers, 0, 0xFFFF},
      {"write_speeds_bd", Form::kIntegers, 0, 0xFFFF},
      {"caps_max_write", Form::kInteger, 0, 0xFFFF},
      {"page05_ps", Form::kInteger, 0, 1},
      {"page05_length", Form::kWord, 0, 0, "0x32 0x36"},
      {"lightscribe", Form::kInteger, 0, 1},
      {"tray_ms", Form::kInteger, 0, kHour},
      {"spin_up_ms", Form::kInteger, 0, kHour},
      {"read_mode_cd", Form::kWord, 0, 0, "clv cav zclv"},
      {"read_mode_dvd", Form::kWord, 0, 0, "clv cav zclv"},
      {"read_mode_bd", Form::kWord, 0, 0, "clv cav zclv"},
      {"write_mode_cd", Form::kWord, 0, 0, "clv cav zclv"},
      {"write_mode_dvd", Form::kWord, 0, 0, "clv cav zclv"},
      {"write_mode_bd", Form::kWord, 0, 0, "clv cav zclv"},
      {"zclv_zones", Form::kInteger, 1, 64},
      {"seek_min_us", Form::kInteger, 0, 60'000'000},
      {"seek_full_ms", Form::kInteger, 0, 60'000},
      {"layer_jump_ms", Form::kInteger, 0, 60'000},
      {"full_buffer_cd", Form::kWord, 0, 0, "wait busy"},
      {"full_buffer_dvd", Form::kWord, 0, 0, "wait busy"},
      {"full_buffer_bd", Form::kWord, 0, 0, "wait busy"},
      {"format_quick_ms", Form::kInteger, 0, kDay},
      {"format_full_ms", Form::kInteger, 0, kDay},
      {"close_track_ms", Form::kInteger, 0, kDay},
      {"close_session_ms", Form::kInteger, 0, kDay},
      {"memory_banks", Form::kInteger, 0, 256},
      {"identify", Form::kInteger, 0, 1},
      {"identify_at", Form::kInteger, -512, 256.0 * 65536},
      {"flash_id", Form::kIntegers, 0, 255},
      {"vendor_commands", Form::kWords, 0, 0, "df f3"},
      {"measure_warmup_ms", Form::kInteger, 0, kHour},
      {"probe_ms", Form::kInteger, 0, kHour},
      {"measure_seek_offset", Form::kInteger, -kMaxOffset, kMaxOffset},
      {"past_data_sense", Form::kWord, 0, 0, "out-of-range blank-check illegal-mode"},
      {"book_type_queries", Form::kWords, 0, 0, "12 4 128"},
      {"book_type_dvdplusr", Form::kInteger, 0, 15},
      {"book_type_dvdplusrw", Form::kInteger, 0, 15},
      {"book_type_dvdplusr_dl", Form::kInteger, 0, 15},
      {"write_features", Form::kInteger, 0, 255},
      {"write_features_on", Form::kInteger, 0, 255},
      // Discs.
      {"present", Form::kInteger, 0, 1},
      {"blocks", Form::kInteger, 0, kMaxLba},
      {"spinup_ms", Form::kInteger, 0, kHour},
      {"family", Form::kWord, 0, 0, "cd dvd bd label"},
      {"profile", Form::kInteger, 0, 0xFFFF},
      {"capacity", Form::kInteger, 0, kMaxLba},
      {"disc_status", Form::kWord, 0, 0, "blank appendable complete other"},
      {"last_session", Form::kWord, 0, 0, "open closed"},
      {"erasable", Form::kInteger, 0, 1},
      {"fixed_packet", Form::kInteger, 0, 0xFFFF},
      {"atip_leadin", Form::kMsf},
      {"atip_leadout", Form::kMsf},
      {"atip_rw", Form::kInteger, 0, 1},
      {"atip_subtype", Form::kInteger, 0, 7},
      {"atip_power", Form::kInteger, 0, 7},
      {"book_type", Form::kInteger, 0, 15},
      {"part_version", Form::kInteger, 0, 15},
      {"size_rate", Form::kInteger, 0, 255},
      {"layer_type", Form::kInteger, 0, 15},
      {"density", Form::kInteger, 0, 255},
      {"layers", Form::kInteger, 1, 2},
      {"layer0_blocks", Form::kInteger, 1, kMaxLba},
      {"track_path", Form::kWord, 0, 0, "otp ptp"},
      {"physical_format", Form::kInteger, 0, 1},
      {"copy_protection", Form::kInteger, 0, 255},
      {"region", Form::kInteger, 0, 255},
      {"media_revision", Form::kInteger, 0, 255},
      {"bg_format", Form::kInteger, 0, 3},
      {"format_status", Form::kWord, 0, 0, "formatted unformatted unknown"},
      {"format_blocks", Form::kInteger, 0, kMaxLba},
      {"spare_blocks", Form::kInteger, 0, kMaxLba},
      {"spare_free", Form::kInteger, 0, kMaxLba},
      {"mrw", Form::kInteger, 0, 1},
      {"formats", Form::kRows, 0, 0, nullptr,
       {{"type", 0, 63, true}, {"blocks", 0, kMaxLba, true}, {"parameter", 0, 0xFFFFFF, true}}},
      {"lightscribe_spokes", Form::kInteger, 0, 0xFFFF},
      {"layer_full_blocks", Form::kInteger, 1, kMaxLba},
      {"format_fails", Form::kInteger, 0, 1},
      {"c1_base", Form::kReal, 0, kMaxLevel},
      {"c2_base", Form::kReal, 0, kMaxLevel},
      {"c1_rise", Form::kReal, 0, kMaxLevel},
      {"c2_rise", Form::kReal, 0, kMaxLevel},
      {"pi_base", Form::kReal, 0, kMaxLevel},
      {"pif_base", Form::kReal, 0, kMaxLevel},
      {"pi_rise", Form::kReal, 0, kMaxLevel},
      {"pif_rise", Form::kReal, 0, kMaxLevel},
      {"ldc_base", Form::kReal, 0, kMaxLevel},
      {"bis_base", Form::kReal, 0, kMaxLevel},
      {"ldc_rise", Form::kReal, 0, kMaxLevel},
      {"bis_rise", Form::kReal, 0, kMaxLevel},
      {"error_bursts", Form::kRows, 0, 0, nullptr, kBurst},
      {"unreadable", Form::kRows, 0, 0, nullptr, kRegion},
      {"unmeasured", Form::kRows, 0, 0, nullptr, kRegion},
      {"track_slips", Form::kRows, 0, 0, nullptr,
       {{"lba", 0, kMaxLba, true}, {"offset", -kMaxOffset, kMaxOffset, true}}},
      {"pauses", Form::kRows, 0, 0, nullptr, {{"lba", 0, kMaxLba, true}, {"ms", 0, 600'000, true}}},
      {"atip_base", Form::kReal, 0, kMaxLevel},
      {"atip_rise", Form::kReal, 0, kMaxLevel},
      {"atip_cont_base", Form::kReal, 0, kMaxLevel},
      {"atip_cont_rise", Form::kReal, 0, kMaxLevel},
      {"atip_bursts", Form::kRows, 0, 0, nullptr, kBurst},
      {"adip_units_per_sector", Form::kReal, 0, 1e6},
  };
  return rules;
}

// The match is whole-word and case-sensitive, and an empty word never matches, since >> yields
// only non-empty tokens.
bool InWords(const std::string& word, const char* words) {
  std::istringstream list(words);
  std::string each;
  while (list >> each)
    if (each == word) return true;
  return false;
}

// Why the value does not fit the rule; empty when it does.
std::string Mismatch(const Rule& rule, const std::string& value) {
  // Returns the first fault found, worded to follow "key: " in the message Check builds.
  double v = 0;
  switch (rule.form) {
    case Form::kInteger:
      if (!Integer(value, &v)) return "\"" + value + "\" is not a whole number";
      // For example latency_us = 70000000 gives "70000000 is out of range (0 to 60000000)"; the
      // value is quoted as written, so hexadecimal stays hexadecimal.
      if (v < rule.lo || v > rule.hi) return value + " is out of range (" + RangeText(rule.lo, rule.hi) + ")";
      return {};
    case Form::kReal:
      if (!Real(value, &v)) return "\"" + value + "\" is not a number";
      if (v < rule.lo || v > rule.hi) return value + " is out of range (" + RangeText(rule.lo, rule.hi) + ")";
      return {};
    case Form::kWord:
      // The value is matched whole, so "clv, cav" is refused for a one-word key.
      if (!InWords(value, rule.words)) return "\"" + value + "\" is none of: " + rule.words;
      return {};
    case Form::kWords:
      // "df, f3" passes, while "df,,f3" or "df," yields an empty item that matches no word.
      for (const std::string& item : Items(value, ','))
        if (!InWords(item, rule.words)) return "\"" + item + "\" is none of: " + rule.words;
      return {};
    case Form::kIntegers: {
      // Commas become blanks so that "0x10, 0x1A 0x2B" reads as three numbers; repeated separators
      // leave no empty item here, unlike the comma lists.
      std::string spaced = value;
      for (char& c : spaced)
        if (c == ',') c = ' ';
      std::istringstream list(spaced);
      std::string item;
      while (list >> item) {
        if (!Integer(item, &v)) return "\"" + item + "\" is not a whole number";
        if (v < rule.lo || v > rule.hi) return item + " is out of range (" + RangeText(rule.lo, rule.hi) + ")";
      }
      return {};
    }
    case Form::kMsf: {
      // For example "00:02:00" passes, while "00:60:00" fails on its seconds and "00:02" on its
      // count of parts.
      const std::vector<std::string> parts = Items(value, ':');
      double m = 0, s = 0, f = 0;
      if (parts.size() != 3 || !Integer(parts[0], &m) || !Integer(parts[1], &s) ||
          !Integer(parts[2], &f))
        return "\"" + value + "\" is not mm:ss:ff";
      // There are 75 frames to a second, so frames stop at 74.
      if (m < 0 || m > 99 || s < 0 || s > 59 || f < 0 || f > 74)
        return value + " is out of range (00:00:00 to 99:59:74)";
      return {};
    }
    case Form::kRows: {
      std::string form;
      // The column names joined by ':' give the pattern shown in messages, e.g. "lba:length:first
      // level:second level" for error_bursts.
      for (const Column& c : rule.columns) form += (form.empty() ? "" : ":") + std::string(c.name);
      for (const std::string& item : Items(value, ',')) {
        const std::vector<std::string> fields = Items(item, ':');
        // The last column of "formats" may be left out.
        const bool optionalLast = std::string(rule.key) == "formats";
        if (fields.size() != rule.columns.size() &&
            !(optionalLast && fields.size() + 1 == rule.columns.size()))
          return "\"" + item + "\" is not " + form;
        for (size_t i = 0; i < fields.size(); ++i) {
          const Column& c = rule.columns[i];
          // Each field is read as its column's kind, so "100:5:0.5:2" suits a burst, but
          // "100:5.5:0:0" fails on its integer length.
          if (!(c.integer ? Integer(fields[i], &v) : Real(fields[i], &v)))
            return "\"" + item + "\" is not " + form;
          // For example "100:5:-1:2" in error_bursts is told as: first level -1 is out of range (0
          // to 1000000000).
          if (v < c.lo || v > c.hi)
            return "\"" + item + "\": " + c.name + " " + fields[i] + " is out of range (" +
                   RangeText(c.lo, c.hi) + ")";
        }
      }
      return {};
    }
  }
  return {};
}

// The recorded tracks, "session:start:size, ...": in sessions counted from 1, each track
// behind the one before it, within 32-bit addresses, at most 99.
std::string TrackMismatch(const std::string& value, int* count) {
  *count = 0;
  // Starting from session 0 and end 0 makes the first track belong to session 1 while it may begin
  // at any address.
  double lastSession = 0, lastEnd = 0;
  for (const std::string& item : Items(value, ',')) {
    const std::vector<std::string> fields = Items(item, ':');
    double session = 0, start = 0, size = 0;
    // A negative field is told as a wrong form, before the range tests below.
    if (fields.size() != 3 || !Integer(fields[0], &session) || !Integer(fields[1], &start) ||
        !Integer(fields[2], &size) || session < 0 || start < 0 || size < 0)
      return "\"" + item + "\" is not session:start:size";
    if (session < 1 || session > 99) return "\"" + item + "\": session " + fields[0] + " is out of range (1 to 99)";
    // Sessions never go down or skip, so "1:0:10,2:10:5,2:20:5" passes and "1:0:10,3:10:5" fails
    // here.
    if (session != lastSession && session != lastSession + 1)
      return "\"" + item + "\": sessions count up from 1 without a gap";
    if (size < 1) return "\"" + item + "\": a recorded track holds at least one block";
    // A track may begin exactly where the one before ends but not earlier, so "1:0:10,1:5:5" fails
    // here.
    if (start < lastEnd) return "\"" + item + "\": the track begins inside the one before it";
    if (start + size > kMaxLba) return "\"" + item + "\": the track ends beyond the last address";
    // The count covers all sessions together, and on success *count holds the number of tracks
    // that Contradiction uses.
    if (++*count > 99) return "more than 99 tracks";
    lastSession = session;
    lastEnd = start + size;
  }
  return {};
}

// The families of the MMC profiles: "" where the profile names none.
std::string FamilyOfProfile(int64_t p) {
  // For example 0x0011 is "dvd" and 0x0041 is "bd"; the fallback 0 of a missing profile names no
  // family.
  if (p >= 0x0008 && p <= 0x000A) return "cd";
  if (p >= 0x0010 && p <= 0x002B) return "dvd";
  if (p >= 0x0040 && p <= 0x0043) return "bd";
  if (p == 0xFFFF) return "label";
  return {};
}

// What a disc profile says of itself that cannot all be so; empty when it agrees.
// *key is the key whose line is told.
std::string Contradiction(const Profile& p, std::string* key) {
  // The number of recorded tracks: counted from the tracks list when given, else 1 for a disc with
  // blocks above 0, else 0.
  int tracks = 0;
  if (p.Has("tracks")) {
    *key = "tracks";
    // *key is set before each test so that Check tells the line of the key being judged; a
    // malformed list is told against tracks itself.
    const std::string why = TrackMismatch(p.Get("tracks"), &tracks);
    if (!why.empty()) return why;
  } else if (p.GetInt("blocks", 0) > 0) {
    tracks = 1;
  }
  // The status defaults to what the tracks imply, so a profile without disc_status never fails the
  // two tests after it.
  const std::string status = p.Get("disc_status", tracks ? "complete" : "blank");
  *key = "disc_status";
  // For example blocks = 0 with no tracks and disc_status = complete fails here, while the same
  // with blocks = 100 passes as one track.
  if ((status == "complete" || status == "other") && tracks == 0)
    return "a disc marked " + status + " needs a recorded track (tracks, or blocks above 0)";
  if (status == "blank" && tracks > 0) return "a blank disc has no recorded track";
  *key = "last_session";
  // last_session = open passes only with disc_status = appendable and at least one track; a
  // missing last_session reads as empty and passes.
  if (p.Get("last_session") == "open" && (status != "appendable" || tracks == 0))
    return "an open last session needs an appendable disc with a recorded track";
  *key = "profile";
  if (p.Has("family") && p.Has("profile")) {
    // A profile number outside the ranges of FamilyOfProfile names no family and is accepted with
    // any family, while profile 0x0011 with family cd fails.
    const std::string family = FamilyOfProfile(p.GetInt("profile", 0));
    if (!family.empty() && family != p.Get("family"))
      return p.Get("profile") + " is a " + family + " profile, not one of family " + p.Get("family");
  }
  *key = "layer0_blocks";
  if (p.GetInt("layers", 1) == 2 && p.Has("layer0_blocks")) {
    // Capacity falls back to blocks and then to 0, and with 0 the test is skipped; otherwise layer
    // 0 must end strictly below it, so capacity 1000 with layer0_blocks 1000 fails.
    const int64_t capacity = p.GetInt("capacity", p.GetInt("blocks", 0));
    if (capacity > 0 && p.GetInt("layer0_blocks", 0) >= capacity)
      return "layer 0 holds the whole disc (capacity " + std::to_string(capacity) + ")";
  }
  return {};
}

}  // namespace

bool Profile::Check(std::string* error) const {
  // The message gets the "file:line: " prefix only when the profile came from a file and the key
  // has a line. It always returns false, so a check can return it directly.
  auto refuse = [&](const std::string& key, const std::string& why) {
    if (error) {
      const int line = Line(key);
      *error = (file_.empty() || line == 0 ? std::string() : file_ + ":" + std::to_string(line) + ": ") +
               key + ": " + why;
    }
    return false;
  };
  // Keys in the order of the file, so that the first fault told is the first one there.
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [key, value] : values_) order.emplace_back(Line(key), key);
  std::sort(order.begin(), order.end());
  for (const auto& [line, key] : order) {
    const std::string& value = values_.at(key);
    // The ten characters "identify_w" are cut off, and the rest must be a word number from 0 to
    // 255, e.g. identify_w12 for word 12.
    if (key.rfind("identify_w", 0) == 0) {
      double w = 0;
      if (!Integer(key.substr(10), &w) || w < 0 || w > 255)
        return refuse(key, "no such identify word (identify_w0 to identify_w255)");
      // Every identify word holds a 16-bit value, checked with a rule made on the spot because
      // these keys are not in the table.
      const std::string why = Mismatch(Rule{"identify_w", Form::kInteger, 0, 0xFFFF}, value);
      if (!why.empty()) return refuse(key, why);
      continue;
    }
    // The loop does not stop at a match, and a key in no rule is left unchecked.
    for (const Rule& rule : Rules()) {
      if (key != rule.key) continue;
      const std::string why = Mismatch(rule, value);
      if (!why.empty()) return refuse(key, why);
    }
  }
  std::string key;
  // Contradictions are judged only after every key has passed its form, so the GetInt calls there
  // read numbers already in range.
  const std::string why = Contradiction(*this, &key);
  if (!why.empty()) return refuse(key, why);
  return true;
}

}  // namespace simdrive
