// Registry values of the program, kept in one per-user file.
//
// The file lives at $XDG_CONFIG_HOME/brivel/registry (~/.config/brivel/registry when
// XDG_CONFIG_HOME is unset); $BRIVEL_REGISTRY names another file, and so can
// SetRegistryFile. Key paths and value names match without regard to case, as the
// Windows registry does. Every write replaces the whole file atomically (a temporary
// file in the same folder, flushed, then renamed over the old one), so a crash in the
// middle of a write loses no earlier value. A missing, unreadable or corrupt file
// reads as an empty registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry {

// Value types, numbered as the Windows registry numbers them.
enum ValueType : uint32_t {
  kString = 1,  // REG_SZ
  kBinary = 3,  // REG_BINARY
  kDword = 4,   // REG_DWORD
};

// True when the key exists.
bool KeyExists(const std::string& key);
// Creates the key when it is missing. False when the file cannot be written.
bool CreateKey(const std::string& key);
// Reads a value. False when the key or the value is missing.
bool QueryValue(const std::string& key, const std::string& name, uint32_t* type,
                std::vector<uint8_t>* data);
// Stores a value under an existing key. False when the key is missing or the file cannot be written.
bool SetValue(const std::string& key, const std::string& name, uint32_t type, const void* data,
              size_t size);

// The file in use, and a way to point the store at another one (tests; empty restores the default).
std::string RegistryFile();
void SetRegistryFile(const std::string& path);

}  // namespace platform::registry
