/*
 * Reserves strings in memory advised for huge pages, and reads a whole file into such a string,
 * sized once from the file's length.
 */
#include "core/large_buffer.h"

#include <sys/mman.h>

#include <QFile>
#include <QFileInfo>
#include <cstdint>

#include "core/errors.h"

namespace karvel {

namespace {
constexpr std::uintptr_t kHugePage = 2u << 20;
}

void advise_huge_pages(const void* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only whole, aligned huge pages inside the range are advised. For example, begin 0x1F0000 and
  // size 0x500000 give first 0x200000 and last 0x600000, which is two huge pages.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // A range that holds no whole aligned huge page is left unadvised.
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::string large_string(std::size_t capacity) {
  std::string s;
  s.reserve(capacity);
  // The whole reserved capacity is advised, because the string is still empty at this point.
  advise_huge_pages(s.data(), s.capacity());
  return s;
}

FileText::FileText(const QString& path) {
  if (QFileInfo(path).isDir()) throw IoError(QStringLiteral("%1: Is a directory").arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw IoError(QStringLiteral("%1: %2").arg(path, file.errorString()));
  const qint64 size = file.size();
  data_ = large_string(static_cast<std::size_t>(size));
  data_.resize(static_cast<std::size_t>(size));
  qint64 done = 0;
  while (done < size) {
    const qint64 got = file.read(data_.data() + done, size - done);
    if (got < 0) throw IoError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // Reading stops early, and the resize below trims the text to the bytes that were actually
    // read.
    if (got == 0) break;  // the file became shorter meanwhile
    done += got;
  }
  data_.resize(static_cast<std::size_t>(done));
}

}  // namespace karvel
