/*
 * Keeps at most one Qt translator installed: each call removes the previous one and loads the
 * system catalogue for the new language from Qt's translations path. A function-local static
 * remembers the language last asked for and whether it loaded.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <optional>

namespace karvel {

namespace {

// The catalogue of each language: the interface writes Chinese in
// traditional characters.
QString catalogue_of(Language lang) {
  switch (lang) {
    case Language::ru:
      return QStringLiteral("qt_ru");
    case Language::zh:
      return QStringLiteral("qt_zh_TW");
    default:
      return QString();
  }
}

struct Installed {
  std::unique_ptr<QTranslator> translator;
  std::optional<Language> language;
  bool loaded = false;
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

bool install_qt_translations(Language lang) {
  Installed& state = installed();
  // The same language again returns the earlier result without reloading, even when that load
  // failed.
  if (state.language == lang) return state.loaded;
  if (state.translator) {
    QCoreApplication::removeTranslator(state.translator.get());
    state.translator.reset();
  }
  const QString name = catalogue_of(lang);
  state.language = lang;
  // English has no catalogue and counts as loaded, with no translator installed.
  state.loaded = name.isEmpty();
  if (name.isEmpty()) return true;
  auto translator = std::make_unique<QTranslator>();
  // On a failed load the old translator is already gone, so Qt's texts fall back to English.
  if (!translator->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) return false;
  QCoreApplication::installTranslator(translator.get());
  state.translator = std::move(translator);
  state.loaded = true;
  return true;
}

}  // namespace karvel
