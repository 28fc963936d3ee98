/*
 * Turns key=value text into a map of values and a map of the line that set each key, and serves
 * lookups from them. Load walks the search folders in order, parses the first file that opens,
 * records its name and path, then runs Check, so a file that opens but fails ends the search. Set
 * drops a key's line, so Check then reports that key without a file position.
 */
#include "simdrive/Profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/System.h"

namespace simdrive {
namespace {

// The text without the blanks, tabs and carriage returns around it (lines of a file
// written with CR LF).
std::string TrimLine(const std::string& s) {
  // For example "  vendor = X\r" gives "vendor = X", and an all-blank line gives "".
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The order matters, since Load takes the first folder whose file opens.
std::vector<std::string> Folders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("BRIVEL_SIMDRIVE_PROFILES"); env && *env)
    folders.emplace_back(env);
  folders.push_back(platform::ExecutableFolder() + "simdrive-profiles");
#ifdef BRIVEL_SIMDRIVE_SOURCE_PROFILES
  folders.emplace_back(BRIVEL_SIMDRIVE_SOURCE_PROFILES);
#endif
  return folders;
}

}  // namespace

bool Profile::Parse(const std::string& text, Profile* profile, std::string* error) {
  Profile p;
  std::istringstream in(text);
  std::string line;
  // The count includes blank and comment lines, so error messages and Line() match the lines of
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string t = TrimLine(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    // "=5" is refused for having no key, while "key=" is kept with an empty value.
    if (eq == std::string::npos || TrimLine(t.substr(0, eq)).empty()) {
      if (error) *error = "line " + std::to_string(number) + ": expected key=value";
      return false;
    }
    const std::string key = TrimLine(t.substr(0, eq));
    p.values_[key] = TrimLine(t.substr(eq + 1));
    // A repeated key keeps the value and line of its last occurrence.
    p.lines_[key] = number;
  }
  *profile = std::move(p);
  return true;
}

bool Profile::ValidName(const std::string& name) {
  // For example "cdrw-52x" passes, "../x" fails on its leading dot and "a/b" fails on the slash.
  if (name.empty() || name[0] == '.' || name.size() > 64) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  return true;
}

bool Profile::Load(const std::string& name, Profile* profile, std::string* error) {
  if (!ValidName(name)) {
    if (error) *error = "bad profile name \"" + name + "\"";
    return false;
  }
  for (const std::string& folder : Folders()) {
    const std::string file = folder + "/" + name + ".profile";
    std::ifstream in(file);
    // A folder without the file, or whose file cannot be opened, is skipped for the next one.
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    Profile loaded;
    if (!Parse(text.str(), &loaded, &why)) {
      if (error) *error = file + ": " + why;
      return false;
    }
    loaded.name_ = name;
    loaded.file_ = file;
    if (!loaded.Check(error)) return false;
    *profile = std::move(loaded);
    return true;
  }
  if (error) *error = "no profile \"" + name + "\"";
  return false;
}

int Profile::Line(const std::string& key) const {
  auto it = lines_.find(key);
  return it == lines_.end() ? 0 : it->second;
}

std::string Profile::Get(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

int64_t Profile::GetInt(const std::string& key, int64_t fallback) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  long long v = std::strtoll(it->second.c_str(), &end, 0);
  // The whole text must be the number: "0x1F" gives 31, while "12abc" gives the fallback.
  return (end && *end == '\0') ? static_cast<int64_t>(v) : fallback;
}

}  // namespace simdrive
