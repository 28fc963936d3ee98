#include "Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace platform::registry {
namespace {

// File layout, one record per line:
//   BRIVEL-REGISTRY 1
//   K <key>                             a key
//   V <key> <name> <type> <data>        a value; key, name and data are hex bytes ("-" when empty)
//   END
// Hex keeps names and data free of any quoting rules. A file without the END line
// was cut short by something outside the program and reads as empty.
constexpr const char* kMagic = "BRIVEL-REGISTRY 1";

struct Value {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::string path;
  std::map<std::string, Value> values;  // by folded name
};

using Store = std::map<std::string, Key>;  // by folded path

std::mutex g_lock;
std::string g_fileOverride;

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  if (n == 0) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string ToHex(const std::string& s) {
  return ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

bool FromHex(const std::string& hex, std::vector<uint8_t>* out) {
  out->clear();
  if (hex == "-") return true;
  if (hex.empty() || hex.size() % 2) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

bool FromHex(const std::string& hex, std::string* out) {
  std::vector<uint8_t> bytes;
  if (!FromHex(hex, &bytes)) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

std::string FilePath() {
  if (!g_fileOverride.empty()) return g_fileOverride;
  if (const char* env = std::getenv("BRIVEL_REGISTRY"); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/brivel/registry";
}

// Reads the whole store; any fault in the file gives an empty store.
Store Load() {
  Store store;
  std::ifstream in(FilePath(), std::ios::binary);
  if (!in) return store;
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return {};
  bool ended = false;
  while (std::getline(in, line)) {
    if (ended) return {};
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag == "END") {
      ended = true;
    } else if (tag == "K") {
      std::string hex, path;
      if (!(fields >> hex) || !FromHex(hex, &path)) return {};
      store[Fold(path)].path = path;
    } else if (tag == "V") {
      std::string keyHex, nameHex, dataHex, path;
      Value value;
      if (!(fields >> keyHex >> nameHex >> value.type >> dataHex)) return {};
      if (!FromHex(keyHex, &path) || !FromHex(nameHex, &value.name) ||
          !FromHex(dataHex, &value.data))
        return {};
      Key& key = store[Fold(path)];
      if (key.path.empty()) key.path = path;
      key.values[Fold(value.name)] = std::move(value);
    } else {
      return {};
    }
  }
  return ended ? store : Store{};
}

bool MakeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    std::string dir = file.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool Save(const Store& store) {
  std::string text = std::string(kMagic) + "\n";
  for (const auto& [folded, key] : store) {
    text += "K " + ToHex(key.path) + "\n";
    for (const auto& [name, value] : key.values)
      text += "V " + ToHex(key.path) + " " + ToHex(value.name) + " " +
              std::to_string(value.type) + " " + ToHex(value.data.data(), value.data.size()) +
              "\n";
  }
  text += "END\n";

  const std::string path = FilePath();
  if (!MakeFolders(path)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size() && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool KeyExists(const std::string& key) {
  std::lock_guard<std::mutex> hold(g_lock);
  Store store = Load();
  return store.count(Fold(key)) != 0;
}

bool CreateKey(const std::string& key) {
  std::lock_guard<std::mutex> hold(g_lock);
  Store store = Load();
  if (store.count(Fold(key))) return true;
  store[Fold(key)].path = key;
  return Save(store);
}

bool QueryValue(const std::string& key, const std::string& name, uint32_t* type,
                std::vector<uint8_t>* data) {
  std::lock_guard<std::mutex> hold(g_lock);
  Store store = Load();
  auto k = store.find(Fold(key));
  if (k == store.end()) return false;
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return false;
  if (type) *type = v->second.type;
  if (data) *data = v->second.data;
  return true;
}

bool SetValue(const std::string& key, const std::string& name, uint32_t type, const void* data,
              size_t size) {
  std::lock_guard<std::mutex> hold(g_lock);
  Store store = Load();
  auto k = store.find(Fold(key));
  if (k == store.end()) return false;
  Value& value = k->second.values[Fold(name)];
  value.name = name;
  value.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  value.data.assign(bytes, bytes + size);
  return Save(store);
}

std::string RegistryFile() {
  std::lock_guard<std::mutex> hold(g_lock);
  return FilePath();
}

void SetRegistryFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_fileOverride = path;
}

}  // namespace platform::registry
