// Drive and disc profiles of the simulated drive.
//
// A profile is a small text file "<name>.profile" of key=value lines:
//
//   # a comment (a line whose first non-blank character is '#')
//   vendor = SIMDRV
//   product = CDRW SIM 52X
//
// Blanks around keys and values are dropped, blank lines are skipped, keys are case
// sensitive and a later line overrides an earlier one. A line without '=' is an error.
// The keys each profile kind understands are listed in simdrive/README.md.
//
// Profiles are looked for in $BRIVEL_SIMDRIVE_PROFILES, then in the folder
// "simdrive-profiles" beside the executable, then in the source tree's profiles folder.
// A profile name is letters, digits, '-', '_' and '.', not starting with '.', so that a
// name taken from the environment can never reach another file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace simdrive {

class Profile {
 public:
  Profile() = default;

  // Parses profile text. False with *error naming the line when a line has no '='.
  static bool Parse(const std::string& text, Profile* profile, std::string* error);
  // Loads "<name>.profile" from the profile folders. False with *error when the name is
  // not allowed, no folder has the file, or it does not parse or pass Check; the error
  // then names the file and the line.
  static bool Load(const std::string& name, Profile* profile, std::string* error);
  static bool ValidName(const std::string& name);

  // Checks the values (ProfileCheck.cpp): every key the simulated drive reads holds a
  // value of its form within its range, and a disc profile does not contradict itself
  // (a recorded disc has a recorded track, a blank one none, ...). False with *error:
  // "file:line: key: reason" (without the file and line for a value set in code).
  bool Check(std::string* error) const;

  const std::string& Name() const { return name_; }
  // The file the profile was loaded from; empty for one made in code.
  const std::string& File() const { return file_; }
  // The line of the file that set the key; 0 when code set it or it is missing.
  int Line(const std::string& key) const;
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  std::string Get(const std::string& key, const std::string& fallback = {}) const;
  // The value as a decimal (or 0x-prefixed hexadecimal) number; fallback when missing or
  // not a number.
  int64_t GetInt(const std::string& key, int64_t fallback) const;
  void Set(const std::string& key, const std::string& value) {
    values_[key] = value;
    lines_.erase(key);
  }
  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  std::string name_;
  std::string file_;
  std::map<std::string, std::string> values_;
  std::map<std::string, int> lines_;
};

}  // namespace simdrive
