#pragma once
// The three interface languages. Every user-visible text is a Russian,
// English and Chinese triple chosen at display time.
#include <QString>

namespace karvel {

enum class Language { ru, en, zh };

inline const QString kLanguageRu = QStringLiteral("Русский");
inline const QString kLanguageEn = QStringLiteral("English");
inline const QString kLanguageZh = QStringLiteral("中國人");

// One text in the three languages, in the order Russian, English, Chinese.
struct TextTriple {
  QString ru, en, zh;
};

inline QString pick_text(Language lang, const QString& ru, const QString& en, const QString& zh) {
  switch (lang) {
    case Language::en:
      return en;
    case Language::zh:
      return zh;
    default:
      return ru;
  }
}

// The language a stored name means: "рус…" Russian, "eng…"/"англ…" English,
// "китай…"/"中…" Chinese (case-insensitive, blanks trimmed); anything else Russian.
Language language_from_name(const QString& name);
QString language_name(Language lang);
QString language_code(Language lang);  // "RU", "EN", "ZH"
// The next language of the toolbar's cycle: Русский -> English -> 中國人 -> Русский.
Language next_language(Language lang);

}  // namespace karvel
