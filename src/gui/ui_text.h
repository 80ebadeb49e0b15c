#pragma once
// Helpers for the texts the interface shows.
#include <QString>

namespace karvel {

// A text that is Russian in every interface language on purpose, as the
// program has always shown it: marked so that a reader can tell it from a
// forgotten translation. The text is returned as it is.
inline QString russian_only(const QString& text) {
  return text;
}

}  // namespace karvel
