// Registry values of the program, kept in one per-user file.
//
// The file lives at $XDG_CONFIG_HOME/brivel/registry (~/.config/brivel/registry when
// XDG_CONFIG_HOME is unset); $BRIVEL_REGISTRY names another file, and so can
// SetRegistryFile. It is written in the text form of Windows registry export files
// (see RegistryText.h), so a person can read and mend it. Key paths and value names
// match without regard to case, as the Windows registry does, and keep the case they
// were first written with. Every write replaces the whole file atomically (a temporary
// file in the same folder, flushed, then renamed over the old one), so a crash in the
// middle of a write loses no earlier value. The writer holds a lock on its temporary
// ("registry.XXXXXX") until the rename; when the file is first used, temporaries beside
// it that nobody holds a lock on, left by writers that were killed, are removed.
//
// A damaged file loses only what is damaged: the reader keeps every value it can read
// and skips the lines it can't. Before such a file is rewritten, the file as it was is
// kept beside it as "registry.bad-<date>-<time>"; when that cannot be done, the file is
// left alone and writes fail. TakeDamageReport tells, once, what was found. A file in
// the program's earlier form is read and rewritten in the new form.
//
// A write that fails (a full or read-only disc) is told once to the handler set with
// SetWriteFailureHandler, and again only after a later write has succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::registry {

// Value types, numbered as the Windows registry numbers them.
enum ValueType : uint32_t {
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD
};

// True when the key exists.
bool KeyExists(const std::string& key);
// Creates the key when it is missing. False when the file cannot be written, or the
// path is empty or holds a line break or zero byte.
bool CreateKey(const std::string& key);
// Reads a value. False when the key or the value is missing.
bool QueryValue(const std::string& key, const std::string& name, uint32_t* type,
                std::vector<uint8_t>* data);
// Stores a value under an existing key. False when the key is missing, the name holds
// a line break or zero byte, or the file cannot be written.
bool SetValue(const std::string& key, const std::string& name, uint32_t type, const void* data,
              size_t size);

// What a read found wrong with the settings file.
struct DamageReport {
  std::string file;        // the settings file
  std::string keptAs;      // the file as it was: its copy, or the file itself when no copy
                           // could be made (it is then left as it is, and writes fail)
  bool copied = false;     // keptAs is a copy beside the file
  bool unreadable = false; // the file could not be read at all
  int skippedLines = 0;    // lines that could not be read
};
// The damage found since the last call, reported once; false when there was none.
bool TakeDamageReport(DamageReport* report);

// A write of the settings file that failed.
struct WriteFailure {
  std::string file;    // the settings file
  std::string reason;  // why, as the system says it
};
// Called on the writing thread, outside the store's lock, for the first failed write
// after one that succeeded (or the first of the run). Returns the handler it replaces;
// an empty one tells nobody (the failure is still written to standard error).
using WriteFailureHandler = std::function<void(const WriteFailure&)>;
WriteFailureHandler SetWriteFailureHandler(WriteFailureHandler handler);

// The file in use, and a way to point the store at another one (tests; empty restores
// the default). Changing the file forgets an untaken damage report and a write failure
// already told, and sweeps the new file's folder of stale temporaries at its first use.
std::string RegistryFile();
void SetRegistryFile(const std::string& path);

}  // namespace platform::registry
