#include "mainwindow/ResultFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <jpeglib.h>

namespace resultfiles {

namespace {

constexpr int kBmpFileHeaderBytes = 14;
constexpr int kBmpInfoHeaderBytes = 40;

void PutU16(char* at, uint16_t v) {
  at[0] = static_cast<char>(v & 0xFF);
  at[1] = static_cast<char>(v >> 8);
}

void PutU32(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- libjpeg's destination and error handling

// Collects the compressed bytes in a vector.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<JOCTET>* out;
  JOCTET buffer[16384];
};

void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // The whole buffer is due, whatever free_in_buffer says.
  d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof d->buffer);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->insert(d->out->end(), d->buffer,
                 d->buffer + (sizeof d->buffer - d->manager.free_in_buffer));
}

// libjpeg ends the program on an error unless its error handler leaves by a long jump.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JumpingErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Compresses rows of 8-bit red, green and blue. No object with a destructor lives in
// this frame, so the long jump out of libjpeg skips nothing.
bool CompressRgb(const uchar* const* rows, int width, int height, std::vector<JOCTET>* out,
                 char* message) {
  jpeg_compress_struct cinfo;
  JumpingErrors errors;
  VectorDestination destination;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ErrorExit;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    std::memcpy(message, errors.message, sizeof errors.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  destination.manager.init_destination = InitDestination;
  destination.manager.empty_output_buffer = EmptyOutputBuffer;
  destination.manager.term_destination = TermDestination;
  destination.out = out;
  cinfo.dest = &destination.manager;

  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);  // TRUE: tables fit a baseline file
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows[cinfo.next_scanline]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

namespace {

// Writes all of bytes to an opened file, unbuffered: a short write (a full disc) is seen
// at once, and the next one gives the system's reason.
bool WriteAll(QFileDevice& file, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += wrote;
  }
  return true;
}

// Writes the file in place: it is cut to nothing first, so only where the new bytes are
// sure to fit.
bool WriteInPlace(const QString& path, const QByteArray& bytes, QString* reason) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
      !WriteAll(file, bytes)) {
    *reason = file.errorString();
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    *reason = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

bool RoomToWriteInPlace(const QString& path, qint64 size) {
  // Files may not grow past the process's limit.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur)
    return false;
  // The free room alone, as the old file's blocks are not free before it is cut (and a
  // file system that copies on write needs new blocks for it anyway), with one block
  // more for the file system's own needs.
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0)
    return false;
  const uint64_t block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  if (block == 0) return false;
  const uint64_t blocks = (static_cast<uint64_t>(size) + block - 1) / block + 1;
  return static_cast<uint64_t>(fs.f_bavail) >= blocks;
}

bool WriteAnew(const QString& path, const QByteArray& bytes, QString* reason) {
  const QFileInfo target(path);
  // Swapping a new file in would replace a device with a file: it is written in place.
  if (target.exists() && !target.isFile() && !target.isDir()) return WriteInPlace(path, bytes, reason);
  QSaveFile saveFile(path);
  if (!saveFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    // Nothing can be made beside it (a folder that allows no new file, or a disc with no
    // file left to give): a file that may be written is written in place, where the new
    // bytes surely fit. Elsewhere a full disc would leave it cut short: it stays as it is.
    if (target.isFile() && target.isWritable()) {
      if (RoomToWriteInPlace(path, bytes.size())) return WriteInPlace(path, bytes, reason);
      *reason = QStringLiteral(
          "no room to rewrite it in place, and no new file may be made beside it; the old "
          "file is kept as it was");
      return false;
    }
    *reason = saveFile.errorString();
    return false;
  }
  if (!WriteAll(saveFile, bytes)) {
    *reason = saveFile.errorString();
    saveFile.cancelWriting();
    return false;
  }
  if (!saveFile.commit()) {
    *reason = saveFile.errorString();
    return false;
  }
  return true;
}

QByteArray BmpFile(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  const int width = rgb.width();
  const int height = rgb.height();
  const qsizetype rowBytes = (static_cast<qsizetype>(width) * 3 + 3) / 4 * 4;
  const qsizetype imageBytes = rowBytes * height;
  constexpr int kHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;
  QByteArray out(kHeaderBytes + imageBytes, '\0');
  char* p = out.data();
  // File header: type, file size, two reserved words, offset of the pixels.
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, static_cast<uint32_t>(out.size()));
  PutU32(p + 10, kHeaderBytes);
  // Information header: its size, width, height (positive: rows from the bottom up),
  // one plane, 24 bits a pixel, no compression, the pixels' size; no resolution, no
  // palette.
  PutU32(p + 14, kBmpInfoHeaderBytes);
  PutU32(p + 18, static_cast<uint32_t>(width));
  PutU32(p + 22, static_cast<uint32_t>(height));
  PutU16(p + 26, 1);
  PutU16(p + 28, 24);
  PutU32(p + 34, static_cast<uint32_t>(imageBytes));
  char* row = p + kHeaderBytes;
  for (int y = height - 1; y >= 0; --y, row += rowBytes) {
    const uchar* source = rgb.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<char>(source[3 * x + 2]);
      row[3 * x + 1] = static_cast<char>(source[3 * x + 1]);
      row[3 * x + 2] = static_cast<char>(source[3 * x]);
    }
  }
  return out;
}

QByteArray PngFile(const QImage& picture, QString* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(picture.convertToFormat(QImage::Format_RGB888))) {
    *error = writer.errorString();
    return {};
  }
  return bytes;
}

QByteArray JpegFile(const QImage& picture, QString* error) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  std::vector<const uchar*> rows(static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) rows[static_cast<size_t>(y)] = rgb.constScanLine(y);
  std::vector<JOCTET> out;
  char message[JMSG_LENGTH_MAX] = {};
  if (!CompressRgb(rows.data(), rgb.width(), rgb.height(), &out, message)) {
    *error = QString::fromLocal8Bit(message);
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

}  // namespace resultfiles
