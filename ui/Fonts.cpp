/*
 * Chooses the windows' font family and makes it the application font. ChooseFormFontFamily loads
 * the given font files only when Tahoma is not already known. It then takes the first present
 * family from a fixed preference list, or else the system's general font. FormFont sizes the
 * family in pixels, and SetUpFonts installs it application-wide.
 */
#include "ui/Fonts.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>

namespace ui {

QStringList TahomaFontFiles() {
  return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
          QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

QString ChooseFormFontFamily(const QStringList& fontFiles) {
  const QString tahoma = QStringLiteral("Tahoma");
  if (!QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)) {
    for (const QString& path : fontFiles) {
      if (QFileInfo::exists(path)) QFontDatabase::addApplicationFont(path);
    }
  }
  // The families are read again after loading, so a family just added from a file counts.
  const QStringList families = QFontDatabase::families();
  for (const QString& family : {tahoma, QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}) {
    if (families.contains(family, Qt::CaseInsensitive)) return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont FormFont(const QString& family) {
  QFont font(family);
  // A pixel size keeps the same height on every screen density.
  font.setPixelSize(kFormFontPixels);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString SetUpFonts() {
  const QString family = ChooseFormFontFamily();
  QApplication::setFont(FormFont(family));
  return family;
}

}  // namespace ui
