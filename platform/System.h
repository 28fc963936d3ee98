// The program's own version, its folder and the temp folder.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The four numbers of the program's file version.
struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
};

// The program's file version. False when the program carries no version (never here,
// but a test can take it away with SetFileVersionForTesting).
bool GetFileVersion(FileVersion* version);
// Replaces the version for tests; nullptr removes it, and ResetFileVersionForTesting restores it.
void SetFileVersionForTesting(const FileVersion* version);
void ResetFileVersionForTesting();

// The temp folder with a trailing '/': $TMPDIR when set and not empty, else /tmp/.
// Returns the empty text when no temp folder can be named (a test can force that).
std::string GetTempPath();
void SetTempPathForTesting(const std::string* path);  // nullptr restores the default

// The running executable's full path; empty when it cannot be told.
std::string ExecutablePath();

// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

}  // namespace platform
