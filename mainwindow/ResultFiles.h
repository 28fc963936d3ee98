// The files the main window saves results into: writing a file anew with the system's
// reason when that fails, and the three picture formats (PNG, a 24-bit Windows bitmap,
// baseline JPEG).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace resultfiles {

// Makes bytes the whole content of the file at path. A new or regular file is written
// beside it and swapped in once whole, so that a write that fails (a full disc) leaves
// the file as it was; where no file can be made beside it, and for a target that is no
// regular file (a device), the file is written in place. False, with the system's reason
// in *reason, when the file cannot be made or written.
bool WriteAnew(const QString& path, const QByteArray& bytes, QString* reason);

// The picture as a 24-bit Windows bitmap file: the 14-byte file header and the 40-byte
// information header (no compression, no palette), then the rows from the bottom up,
// each pixel blue, green, red, each row padded with zeros to a multiple of 4 bytes.
QByteArray BmpFile(const QImage& picture);

// The picture as a PNG file of 8-bit red, green and blue, written by Qt's image writer.
// Empty, with the writer's reason in *error, when it fails.
QByteArray PngFile(const QImage& picture, QString* error);

// The picture as a baseline JPEG (JFIF) file written by libjpeg: colour, quality 90 and
// the library's defaults otherwise. Empty, with libjpeg's message in *error, when it
// fails.
QByteArray JpegFile(const QImage& picture, QString* error);

// The JPEG quality of the pictures.
inline constexpr int kJpegQuality = 90;

}  // namespace resultfiles
