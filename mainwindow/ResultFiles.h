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
// the file as it was. Where no file can be made beside it (a folder that allows no new
// file), a file that may be written is written in place, but only where the new bytes
// surely fit (RoomToWriteInPlace); else it is left as it was and *reason says so. A
// target that is no regular file (a device) is written in place. False, with the
// reason in *reason, when the file cannot be made or written.
bool WriteAnew(const QString& path, const QByteArray& bytes, QString* reason);

// Whether size bytes surely fit when the file at path is rewritten in place: the free
// room of its disc (not counting the old file's blocks) holds them with a block to
// spare, and the process may write a file of that size.
bool RoomToWriteInPlace(const QString& path, qint64 size);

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
