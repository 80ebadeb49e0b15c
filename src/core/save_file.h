#pragma once
// Every file the program writes goes through here: the whole content is
// written to a temporary file and renamed over the target, so a failure
// leaves the old file whole.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class QSaveFile;

namespace karvel {

// Qt counts bytes in int in places: a document of several gigabytes is
// handed over in blocks no larger than this.
constexpr std::size_t kMaxWriteBlock = std::size_t{1} << 30;

// How one block reaches the file: returns the bytes taken, as
// QIODevice::write does. The tests put a device that fills up in its place.
using BlockWrite = std::function<qint64(QIODevice& file, const char* data, qint64 size)>;

// Throws IoError with a readable message when the file cannot be written;
// a write that takes fewer bytes than asked is a failure that says why
// ("No space left on device") or how much went in.
void write_file_atomically(const QString& path, std::string_view content, std::size_t max_block = kMaxWriteBlock,
                           const BlockWrite& write = {});
void write_file_atomically(const QString& path, const QByteArray& content);

// The same for a text handed over piece by piece, so that a large document
// need not be whole in memory: the pieces go to a temporary file that
// `commit` renames over the target. A failed write or a writer dropped
// before its commit leaves the target as it was.
class AtomicFileWriter {
 public:
  // Throws IoError when the file cannot be opened.
  explicit AtomicFileWriter(const QString& path, std::size_t max_block = kMaxWriteBlock, BlockWrite write = {});
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Throws IoError as write_file_atomically does; the writer is then done.
  void write(std::string_view piece);
  void commit();

 private:
  QString path_;
  std::unique_ptr<QSaveFile> file_;
  std::size_t block_;
  BlockWrite write_;
  std::size_t written_ = 0;
};

// Makes `folder` and its missing parents; an existing folder counts as made.
// On failure returns false and sets `reason` to the system's word for it.
bool make_folder(const QString& folder, QString& reason);

}  // namespace karvel
