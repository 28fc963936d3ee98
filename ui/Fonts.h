// The windows' font: Tahoma 8 pt, as their layouts were drawn for.
//
// The Tahoma-compatible font of Debian's fonts-wine package lives outside the
// font-configuration paths, so it is loaded from its file. Where it is missing the
// windows fall back to a narrow sans-serif font of the same pixel height.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace ui {

// The pixel height of an 8-point font at the 96 dots an inch of the layouts.
inline constexpr int kFormFontPixels = 11;

// Where SetUpFonts looks for the Tahoma-compatible font files.
QStringList TahomaFontFiles();

// Makes Tahoma available and returns the font family the windows use: "Tahoma" when
// it is installed or its file could be loaded, else the first present of a few
// narrow sans-serif families, else the system's general font.
QString ChooseFormFontFamily(const QStringList& fontFiles = TahomaFontFiles());

// The windows' font: the chosen family at kFormFontPixels.
QFont FormFont(const QString& family);

// Chooses the family and makes FormFont(family) the application's font. Needs the
// application object. Returns the family.
QString SetUpFonts();

}  // namespace ui
