#include "ui/Settings.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "drive/OSInfo.h"
#include "platform/Registry.h"

namespace ui {

std::string ReadLocalMachineString(const std::string& key, const std::string& name) {
  // The registry store names keys without a leading separator and with a trailing one,
  // as the OSInfo helpers write them.
  std::string path = key;
  while (!path.empty() && path.front() == '\\') path.erase(path.begin());
  while (!path.empty() && path.back() == '\\') path.pop_back();
  path += '\\';

  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (!platform::registry::QueryValue(path, name, &type, &data)) return {};
  // REG_SZ and REG_EXPAND_SZ are strings; any other type is not.
  if (type != platform::registry::kString && type != platform::registry::kExpandString) return {};
  std::string text(data.begin(), data.end());
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

QString ReadLanguageFileSetting() {
  return PathFromRegistry(ReadLocalMachineString(kProgramKey, "LanguageFile"));
}

QString ReadScanDoneSoundFile() {
  OSInfo osInfo;
  return PathFromRegistry(osInfo.RegReadString(kRegistrySection, "ScanDone_SoundFile", ""));
}

QString PathFromRegistry(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string PathToRegistry(const QString& path) {
  QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FileNamePart(const QString& path) {
  qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

}  // namespace ui
