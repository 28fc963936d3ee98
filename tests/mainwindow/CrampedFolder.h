// A folder that allows no new file, on a disc with little room left, for the tests of
// files the window writes in place.
//
// Where the machine allows it (the tests run as root, as in CI), the folder is a small
// tmpfs mounted for the test, a real disc that the test fills; the test's own writes
// then run as a user who may write the files in it but may make no new file there
// (the folder is root's). Elsewhere the folder is a plain one whose write right is taken
// away while the test writes, and a file size limit (FileSizeLimit) stands in for the
// full disc.
#pragma once

#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

#include "FileSizeLimit.h"

class CrampedFolder {
 public:
  // The user the test acts as when it runs as root.
  static constexpr uid_t kUser = 65534;

  // Makes the folder "cramped" in parent, a folder of the test's own.
  explicit CrampedFolder(const QString& parent)
      : parent_(parent), path_(QDir(parent).filePath(QStringLiteral("cramped"))) {
    ready_ = QDir().mkpath(path_);
    root_ = ::geteuid() == 0;
    if (!ready_ || !root_) return;
    // The user reaches the folder through its parent.
    ready_ = ::chmod(Native(parent_).constData(), 0711) == 0;
    mounted_ = ::mount("tmpfs", Native(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=64k,nr_inodes=32,mode=0755") == 0;
  }
  ~CrampedFolder() {
    if (mounted_) ::umount2(Native(path_).constData(), MNT_DETACH);
    if (root_) ::chmod(Native(parent_).constData(), 0700);
  }
  CrampedFolder(const CrampedFolder&) = delete;
  CrampedFolder& operator=(const CrampedFolder&) = delete;

  bool Ready() const { return ready_; }
  QString Path() const { return path_; }
  // A real disc of its own (else the file size limit stands in for a full one).
  bool RealDisc() const { return mounted_; }

  // Puts the file there with these bytes, for the user the test acts as to write.
  bool PutFile(const QString& name, const QByteArray& bytes) const {
    const QString file = QDir(path_).filePath(name);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    return !root_ || ::chown(Native(file).constData(), kUser, kUser) == 0;
  }

  // Fills the real disc with a file of its own until at most room bytes are free.
  bool Fill(qint64 room) const {
    if (!mounted_) return true;
    struct statvfs fs {};
    if (::statvfs(Native(path_).constData(), &fs) != 0) return false;
    const qint64 free = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    if (free <= room) return true;
    QFile filler(QDir(path_).filePath(QStringLiteral("filler")));
    return filler.open(QIODevice::WriteOnly) &&
           filler.write(QByteArray(free - room, 'f')) == free - room && filler.flush();
  }

  // While it lives, the calling thread may write the folder's files but make no new file
  // there; on a folder that is no disc of its own, files may grow to emulatedRoom bytes.
  class Acting {
   public:
    Acting(const CrampedFolder& folder, rlim_t emulatedRoom) : folder_(folder) {
      if (!folder.mounted_) limit_ = std::make_unique<FileSizeLimit>(emulatedRoom);
      if (folder.root_)
        ::setfsuid(kUser);
      else
        ::chmod(Native(folder.path_).constData(), 0555);
    }
    ~Acting() {
      if (folder_.root_)
        ::setfsuid(0);
      else
        ::chmod(Native(folder_.path_).constData(), 0755);
    }
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

   private:
    const CrampedFolder& folder_;
    std::unique_ptr<FileSizeLimit> limit_;
  };

 private:
  static QByteArray Native(const QString& path) { return QFile::encodeName(path); }

  QString parent_;
  QString path_;
  bool ready_ = false;
  bool root_ = false;
  bool mounted_ = false;
};
