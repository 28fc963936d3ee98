// A media stack that crashes, for the tests of the completion sound: while it lives,
// GStreamer (and so Qt Multimedia's GStreamer backend) finds no plugin in processes
// started from this one, and Qt's backend crashes as it makes its player. GStreamer
// writes its plugin registry into a file of the test's own.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

#include <array>

class BrokenMediaStack {
 public:
  // folder: a scratch folder of the test's, which holds no plugin.
  explicit BrokenMediaStack(const QString& folder) {
    const QByteArray none = QDir(folder).filePath(QStringLiteral("no-plugins")).toLocal8Bit();
    const QByteArray registry = QDir(folder).filePath(QStringLiteral("registry.bin")).toLocal8Bit();
    const std::array<QByteArray, kCount> values = {none, none, registry};
    for (int i = 0; i < kCount; ++i) {
      saved_[i] = qgetenv(kNames[i]);
      wasSet_[i] = qEnvironmentVariableIsSet(kNames[i]);
      qputenv(kNames[i], values[i]);
    }
  }
  ~BrokenMediaStack() {
    for (int i = 0; i < kCount; ++i) {
      if (wasSet_[i])
        qputenv(kNames[i], saved_[i]);
      else
        qunsetenv(kNames[i]);
    }
  }
  BrokenMediaStack(const BrokenMediaStack&) = delete;
  BrokenMediaStack& operator=(const BrokenMediaStack&) = delete;

 private:
  static constexpr int kCount = 3;
  static constexpr std::array<const char*, kCount> kNames = {
      "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0"};
  std::array<QByteArray, kCount> saved_;
  std::array<bool, kCount> wasSet_{};
};
