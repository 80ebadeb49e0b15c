#include "app/fonts.h"

#include <QFont>
#include <QMap>

namespace karvel {

namespace {
const QMap<QString, QString>& substitutions() {
  static const QMap<QString, QString> table = {
      {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
      {QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")},
      {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")},
      {QStringLiteral("Consolas"), QStringLiteral("Liberation Mono")},
      {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
      {QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")},
      {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")},
  };
  return table;
}
}  // namespace

void register_platform_fonts() {
  for (auto it = substitutions().begin(); it != substitutions().end(); ++it) {
    QFont::insertSubstitutions(it.key(), {it.value(), QStringLiteral("WenQuanYi Micro Hei")});
  }
}

QString platform_font_family(const QString& windows_family) {
  return substitutions().value(windows_family, windows_family);
}

}  // namespace karvel
