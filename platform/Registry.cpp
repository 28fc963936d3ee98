#include "Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/RegistryText.h"

namespace platform::registry {
namespace {

using text::CanonicalPath;
using text::Fold;
using text::Store;

std::mutex g_registryLock;
std::string g_fileOverride;
// The damage found and not yet taken.
std::optional<DamageReport> g_pending;
// A damaged file that could not be kept aside is found again by every read; it is
// reported only the first time.
std::string g_reportedUnkept;
// The settings file whose folder has been cleared of stale temporaries.
std::string g_swept;
// Writes fail since the last one that succeeded (the failure has been told).
bool g_writesFailing = false;
WriteFailureHandler g_writeFailureHandler;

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

enum class ReadOutcome { kMissing, kRead, kUnreadable };

ReadOutcome ReadWhole(const std::string& path, std::string* out) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return (errno == ENOENT || errno == ENOTDIR) ? ReadOutcome::kMissing : ReadOutcome::kUnreadable;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadOutcome::kUnreadable;
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::kRead;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool MakeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    std::string dir = file.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Temporaries are the settings file's name, a point and six letters or digits (as
// mkstemp makes them). The writer holds a lock on its temporary until the rename, so a
// temporary nobody holds a lock on was left by a writer that died.
bool IsTemporaryName(const std::string& entry, const std::string& base) {
  if (entry.size() != base.size() + 7 || entry.compare(0, base.size(), base) != 0 ||
      entry[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes the temporaries that writers killed before their rename left beside the file.
void RemoveStaleTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    const std::string name = (slash == std::string::npos ? "" : folder) + entry->d_name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(name.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Writes the store over the file. Empty when it was written, else why not.
std::string Save(const Store& store) {
  const std::string text = text::Format(store);
  const std::string path = FilePath();
  if (!MakeFolders(path)) return std::strerror(errno);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    // Locked while it is written: another program's start-up leaves it alone. One that
    // took it for stale between mkstemp and the lock has removed it: start again.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    int error = 0;
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) error = errno ? errno : EIO;
    // Renamed (or removed) while still open: closing gives up the lock, and a temporary
    // without a lock is one a sweep may remove. The bytes were flushed before, so a
    // close that reports a failure after the rename loses nothing.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    ::close(fd);
    if (error == 0) return {};
    return std::strerror(error);
  }
  return "the temporary file was taken away while it was written";
}

// Keeps the file as it is under a second name beside it: a hard link where the file
// system has them (which needs no right to read the file), else a copy. The name
// carries the date and time. Empty when neither can be made.
std::string KeepAside(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string bytes;
  bool haveBytes = false;
  for (int n = 1; n < 100; ++n) {
    const std::string name =
        path + ".bad-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    if (!haveBytes) {
      if (ReadWhole(path, &bytes) != ReadOutcome::kRead) return {};
      haveBytes = true;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) return name;
    ::unlink(name.c_str());
    return {};
  }
  return {};
}

struct Loaded {
  Store store;
  bool writable = true;  // a write may replace the file
};

// A damaged file: kept aside, then rewritten with what could be read. When it cannot
// be kept aside it stays as it is, and no write may replace it.
Loaded Mend(const std::string& path, Store store, bool unreadable, int skippedLines) {
  DamageReport report{path, path, false, unreadable, skippedLines};
  Loaded out{std::move(store), false};
  const std::string kept = KeepAside(path);
  if (!kept.empty()) {
    if (Save(out.store).empty()) {
      report.keptAs = kept;
      report.copied = true;
      out.writable = true;
    } else {
      // The damaged file stays; so that every read does not leave another copy, this
      // one goes, and the next read tries again.
      ::unlink(kept.c_str());
    }
  }
  if (report.copied || g_reportedUnkept != path) {
    g_pending = report;
    if (!report.copied) g_reportedUnkept = path;
    std::fprintf(stderr, "brivel: the settings file %s %s; %s %s\n", path.c_str(),
                 unreadable ? "could not be read"
                            : ("was damaged (lines skipped: " + std::to_string(skippedLines) +
                               ")").c_str(),
                 report.copied ? "the file as it was is kept as" : "it is left as it is:",
                 report.keptAs.c_str());
  }
  return out;
}

Loaded Load() {
  const std::string path = FilePath();
  // Once a run, when the file is first used: what killed writers left goes.
  if (g_swept != path) {
    g_swept = path;
    RemoveStaleTemporaries(path);
  }
  std::string bytes;
  switch (ReadWhole(path, &bytes)) {
    case ReadOutcome::kMissing:
      return {};
    case ReadOutcome::kUnreadable:
      return Mend(path, {}, true, 0);
    case ReadOutcome::kRead:
      break;
  }
  text::ParseResult parsed = text::Parse(bytes);
  if (parsed.skippedLines > 0 || parsed.cutShort)
    return Mend(path, std::move(parsed.store), false, parsed.skippedLines);
  // A sound file of the earlier form is rewritten in the new form once.
  if (parsed.earlierForm) (void)Save(parsed.store);
  return {std::move(parsed.store), true};
}

// Notes the outcome of a write the caller asked for; the first failure after a write
// that succeeded (or the first of the run) is told. Returns the handler to call, with
// the store's lock released, and the failure it is told.
WriteFailureHandler NoteWrite(const std::string& why, WriteFailure* failure) {
  if (why.empty()) {
    g_writesFailing = false;
    return {};
  }
  if (g_writesFailing) return {};
  g_writesFailing = true;
  *failure = WriteFailure{FilePath(), why};
  std::fprintf(stderr, "brivel: the settings could not be saved to %s: %s\n", failure->file.c_str(),
               why.c_str());
  return g_writeFailureHandler;
}

// A write of the store that the caller asked for; false when it failed, which is told.
bool WriteStore(std::unique_lock<std::mutex>& hold, const Loaded& loaded) {
  const std::string why =
      loaded.writable ? Save(loaded.store)
                      : "the damaged file could not be kept aside, so it is not overwritten";
  WriteFailure failure;
  WriteFailureHandler tell = NoteWrite(why, &failure);
  hold.unlock();
  if (tell) tell(failure);
  return why.empty();
}

}  // namespace

bool KeyExists(const std::string& key) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  Loaded loaded = Load();
  return loaded.store.count(Fold(CanonicalPath(key))) != 0;
}

bool CreateKey(const std::string& key) {
  const std::string path = CanonicalPath(key);
  if (path.empty() || !text::Writable(path)) return false;
  std::unique_lock<std::mutex> hold(g_registryLock);
  Loaded loaded = Load();
  if (loaded.writable && loaded.store.count(Fold(path))) return true;
  loaded.store[Fold(path)].path = path;
  return WriteStore(hold, loaded);
}

bool QueryValue(const std::string& key, const std::string& name, uint32_t* type,
                std::vector<uint8_t>* data) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  Loaded loaded = Load();
  auto k = loaded.store.find(Fold(CanonicalPath(key)));
  if (k == loaded.store.end()) return false;
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return false;
  if (type) *type = v->second.type;
  if (data) *data = v->second.data;
  return true;
}

bool SetValue(const std::string& key, const std::string& name, uint32_t type, const void* data,
              size_t size) {
  if (!text::Writable(name)) return false;
  std::unique_lock<std::mutex> hold(g_registryLock);
  Loaded loaded = Load();
  auto k = loaded.store.find(Fold(CanonicalPath(key)));
  if (k == loaded.store.end()) return false;
  text::Value& value = k->second.values[Fold(name)];
  if (value.name.empty()) value.name = name;
  value.type = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  value.data.assign(bytes, bytes + size);
  return WriteStore(hold, loaded);
}

bool TakeDamageReport(DamageReport* report) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  if (!g_pending) return false;
  if (report) *report = *g_pending;
  g_pending.reset();
  return true;
}

std::string RegistryFile() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  return FilePath();
}

void SetRegistryFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  g_fileOverride = path;
  g_pending.reset();
  g_reportedUnkept.clear();
  g_swept.clear();
  g_writesFailing = false;
}

WriteFailureHandler SetWriteFailureHandler(WriteFailureHandler handler) {
  std::lock_guard<std::mutex> hold(g_registryLock);
  return std::exchange(g_writeFailureHandler, std::move(handler));
}

}  // namespace platform::registry
