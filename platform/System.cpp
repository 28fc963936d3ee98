/*
 * Gives the program's built-in version, the temp folder and the executable's path, and lets tests
 * replace the first two. One lock guards the override state, and the real values are worked out
 * outside it.
 */
#include "System.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "Version.h"

namespace platform {
namespace {

std::mutex g_systemLock;
// Kept apart from g_version so that an override with no version (GetFileVersion returns false)
// differs from no override at all (the built-in numbers).
bool g_versionOverridden = false;
std::optional<FileVersion> g_version;
std::optional<std::string> g_tempOverride;

}  // namespace

bool GetFileVersion(FileVersion* version) {
  std::lock_guard<std::mutex> hold(g_systemLock);
  if (g_versionOverridden) {
    if (!g_version) return false;
    *version = *g_version;
    return true;
  }
  *version = FileVersion{BRIVEL_VERSION_MAJOR, BRIVEL_VERSION_MINOR, BRIVEL_VERSION_PATCH,
                         BRIVEL_VERSION_BUILD};
  return true;
}

void SetFileVersionForTesting(const FileVersion* version) {
  std::lock_guard<std::mutex> hold(g_systemLock);
  g_versionOverridden = true;
  if (version)
    g_version = *version;
  else
    g_version.reset();
}

void ResetFileVersionForTesting() {
  std::lock_guard<std::mutex> hold(g_systemLock);
  g_versionOverridden = false;
  g_version.reset();
}

std::string GetTempPath() {
  {
    std::lock_guard<std::mutex> hold(g_systemLock);
    // An override is returned exactly as given, with no '/' added; TMPDIR is read outside the
    // lock.
    if (g_tempOverride) return *g_tempOverride;
  }
  const char* env = std::getenv("TMPDIR");
  std::string path = (env && *env) ? env : "/tmp";
  // path holds either "/tmp" or a nonempty TMPDIR, so back() has a character to read; "/var/tmp"
  // becomes "/var/tmp/".
  if (path.back() != '/') path += '/';
  return path;
}

void SetTempPathForTesting(const std::string* path) {
  std::lock_guard<std::mutex> hold(g_systemLock);
  if (path)
    g_tempOverride = *path;
  else
    g_tempOverride.reset();
}

std::string ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from exactly n bytes; a failure
  // gives the empty text.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  size_t slash = path.rfind('/');
  // Gives "./" when the path is empty or has no '/', otherwise everything up to and including the
  // last '/'.
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace platform
