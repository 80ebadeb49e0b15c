#pragma once
// Point names of a large import, laid out side by side in a few large blocks
// instead of one heap block each. A million names would otherwise cost a
// million allocations and the first touch of every page they land on.
//
// Each name is an ordinary QString whose shared text lies in a block: copies
// share it, a change detaches as usual, and nobody can tell it from any other
// QString. The pool holds one reference to every name it made, so the count
// never reaches zero and Qt never frees text it did not allocate. A block is
// freed once the pool lets it go and no QString refers to it any more; a
// block whose names still live somewhere (a copy kept past the project)
// waits until they are gone.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace karvel {

// Names laid out one after another, each a QString header and its text.
struct NameBlock {
  std::unique_ptr<std::uint64_t[]> words;
  std::size_t capacity = 0;  // in words
  std::size_t used = 0;      // in words
};

class NamePool {
 public:
  NamePool() = default;
  NamePool(NamePool&& other) noexcept;
  NamePool& operator=(NamePool&& other) noexcept;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;
  ~NamePool() { release(); }

  // A name of ASCII bytes (below 0x80).
  QString ascii(std::string_view bytes);
  // A name already decoded.
  QString copy(const QString& text);

  // Takes over the blocks of `other`, which is left empty.
  void adopt(NamePool&& other);
  // Lets every block go: those no name refers to any more are freed now, the
  // others as soon as a later release finds them unused.
  void release();

  // Blocks let go of but still referred to, over every pool of the process.
  static std::size_t waiting_blocks();

 private:
  // A new name's header and room for `length` UTF-16 units and the end mark.
  QStringData* place(std::size_t length);

  std::vector<NameBlock> blocks_;
};

}  // namespace karvel
