#include "core/save_file.h"

#include <unistd.h>

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/errors.h"

namespace karvel {

namespace {

// Why a step failed. The system's reason comes first: after a partial write
// Qt often holds no text of its own ("Unknown error").
QString failure_reason(const QFileDevice& file, int error_number) {
  if (error_number != 0) return QString::fromLocal8Bit(std::strerror(error_number));
  if (file.error() != QFileDevice::NoError) return file.errorString();
  return QString();
}

[[noreturn]] void fail(const QString& path, const QString& why) {
  throw IoError(
      QStringLiteral("%1: %2").arg(path, why.isEmpty() ? QStringLiteral("the file could not be written") : why));
}

[[noreturn]] void fail_short(const QString& path, const QString& why, std::size_t written, std::size_t total) {
  const QString counts =
      QStringLiteral("only %1 of %2 bytes were written")
          .arg(QString::number(static_cast<qulonglong>(written)), QString::number(static_cast<qulonglong>(total)));
  throw IoError(why.isEmpty() ? QStringLiteral("%1: %2").arg(path, counts)
                              : QStringLiteral("%1: %2 (%3)").arg(path, why, counts));
}

// Why the file next to which nothing could be opened cannot be made: when
// the folder takes no new file (a read-only disk, a folder without write
// permission), the folder is what the user must change, whatever Qt says
// about the file itself; a probe file tells, and is removed at once.
QString open_failure_reason(const QString& path, const QFileDevice& file) {
  std::string probe = QFileInfo(path).absoluteDir().filePath(QStringLiteral(".karvel-probe-XXXXXX")).toStdString();
  errno = 0;
  const int fd = ::mkstemp(probe.data());
  const int error_number = errno;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  } else if (error_number == EROFS || error_number == EACCES || error_number == EPERM) {
    return QStringLiteral("the folder or disk cannot be written (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(error_number)));
  }
  return file.errorString();
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const QString& path, std::size_t max_block, BlockWrite write)
    : path_(path),
      file_(std::make_unique<QSaveFile>(path)),
      block_(std::max<std::size_t>(1, std::min(max_block, kMaxWriteBlock))),
      write_(std::move(write)) {
  // Unbuffered: every count the device returns is what reached the file.
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(path_, open_failure_reason(path_, *file_));
}

// QSaveFile drops its temporary file unless it was committed.
AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::write(std::string_view piece) {
  const std::size_t total = written_ + piece.size();
  std::size_t done = 0;
  while (done < piece.size()) {
    const auto ask = static_cast<qint64>(std::min(block_, piece.size() - done));
    errno = 0;
    const qint64 got = write_ ? write_(*file_, piece.data() + done, ask) : file_->write(piece.data() + done, ask);
    const int error_number = errno;
    if (got > 0) done += static_cast<std::size_t>(std::min(got, ask));
    if (got != ask) {
      const QString why = failure_reason(*file_, error_number);
      file_->cancelWriting();
      fail_short(path_, why, written_ + done, total);
    }
  }
  written_ = total;
}

void AtomicFileWriter::commit() {
  errno = 0;
  if (!file_->commit()) fail(path_, failure_reason(*file_, errno));
}

void write_file_atomically(const QString& path, std::string_view content, std::size_t max_block,
                           const BlockWrite& write) {
  AtomicFileWriter file(path, max_block, write);
  file.write(content);
  file.commit();
}

void write_file_atomically(const QString& path, const QByteArray& content) {
  write_file_atomically(path, std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
}

bool make_folder(const QString& folder, QString& reason) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
  if (!error) return true;
  // create_directories reports an existing folder as made only on its own path.
  if (std::filesystem::is_directory(std::filesystem::path(folder.toStdString()))) return true;
  reason = QString::fromLocal8Bit(error.message().c_str());
  return false;
}

}  // namespace karvel
