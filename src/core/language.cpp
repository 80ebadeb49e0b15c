/*
 * Maps a stored language name to one of the three languages and back, and gives each language its
 * two-letter code and its successor in the toolbar cycle.
 */
#include "core/language.h"

namespace karvel {

Language language_from_name(const QString& name) {
  // An empty name counts as the Russian name. L keeps its case for the exact comparisons, while l
  // is lowered for the substring tests.
  const QString L = (name.isEmpty() ? kLanguageRu : name).trimmed();
  const QString l = L.toLower();
  // The tests run in this order, so a name containing both "рус" and "eng" is taken as Russian.
  if (l.contains(QStringLiteral("рус")) || L == QStringLiteral("Русский") || L == QStringLiteral("Russian"))
    return Language::ru;
  if (l.contains(QStringLiteral("eng")) || l.contains(QStringLiteral("англ")) || L == kLanguageEn ||
      L == QStringLiteral("Английский"))
    return Language::en;
  if (l.contains(QStringLiteral("китай")) || L.contains(QStringLiteral("中")) || L == kLanguageZh ||
      L == QStringLiteral("Китайский"))
    return Language::zh;
  // Any name that matches none of the tests falls back to Russian.
  return Language::ru;
}

QString language_name(Language lang) {
  switch (lang) {
    case Language::en:
      return kLanguageEn;
    case Language::zh:
      return kLanguageZh;
    default:
      return kLanguageRu;
  }
}

QString language_code(Language lang) {
  switch (lang) {
    case Language::en:
      return QStringLiteral("EN");
    case Language::zh:
      return QStringLiteral("ZH");
    default:
      return QStringLiteral("RU");
  }
}

Language next_language(Language lang) {
  switch (lang) {
    case Language::ru:
      return Language::en;
    case Language::en:
      return Language::zh;
    default:
      return Language::ru;
  }
}

}  // namespace karvel
