// Operating-system family, registry values under the program's key, the temp folder
// and the program's own version text.
#pragma once

#include <cstdint>
#include <string>

class OSInfo {
 public:
  OSInfo();

  // True on a system with a pass-through interface (always here).
  bool IsNT() const { return isNT != 0; }

  // All values live under "SOFTWARE\" + section + "\" (every caller passes "Brivel").

  // The stored text up to its first zero byte; the default when the value is missing or unreadable.
  std::string RegReadString(const std::string& section, const std::string& name,
                            const std::string& defaultText) const;
  // Copies a stored value of any type, at most 256 bytes, into dest. False when the key or
  // value is missing or the value is longer than 256 bytes.
  bool RegReadRaw(const std::string& section, const std::string& name, uint8_t dest[256]) const;
  // Stores the text (REG_SZ, without a terminating zero), creating the key when missing.
  bool RegWriteString(const std::string& section, const std::string& name,
                      const std::string& text) const;
  // The stored DWORD, or the default when it cannot be read.
  uint32_t RegReadInt(const std::string& section, const std::string& name,
                      uint32_t defaultValue) const;
  // Reads a value of at most 4 bytes (any type) into dest. False when missing or longer.
  bool RegReadDword(const std::string& section, const std::string& name, uint32_t* dest) const;
  // Stores a DWORD, creating the key when missing.
  bool RegWriteInt(const std::string& section, const std::string& name, uint32_t value) const;

  // The temp folder with its trailing separator; the program's folder when there is none.
  std::string GetTempDir() const;
  // "major.minor.release" of the program's version; empty when it has none.
  std::string GetExeVersion() const;

 private:
  void DetectVersion();

  uint8_t isNT = 0;
};
