// Registry settings that several windows read: the language file and the completion
// sound. All live under the program's key HKEY_LOCAL_MACHINE "SOFTWARE\Brivel".
#pragma once

#include <QString>

#include <string>

namespace ui {

// The registry section every window passes to the OSInfo helpers.
inline constexpr const char* kRegistrySection = "Brivel";
// The key in the form ReadLocalMachineString takes it.
inline constexpr const char* kProgramKey = "\\SOFTWARE\\Brivel";

// The string value under HKEY_LOCAL_MACHINE\key, up to its first zero byte. Returns
// the empty text when the key or the value is missing or the value is not a string.
// A leading and a trailing "\" on the key are optional. The value may be any length.
std::string ReadLocalMachineString(const std::string& key, const std::string& name);

// The "LanguageFile" value as every window reads it at creation (empty when unset).
QString ReadLanguageFileSetting();

// The "ScanDone_SoundFile" value (empty when unset): the sound the main window plays
// after each test. Read with the OSInfo string helper, whole, however long the path.
QString ReadScanDoneSoundFile();

// Paths pass through the registry as the file system's bytes.
QString PathFromRegistry(const std::string& bytes);
std::string PathToRegistry(const QString& path);

// The file-name part of a path: the text after the last "/" or "\" (a path typed or
// stored the Windows way keeps working).
QString FileNamePart(const QString& path);

}  // namespace ui
