/*
 * Builds the substitution table once, on its first call, as a function-local static, so every
 * caller shares the same map. Both Chinese families map to the single family held in
 * kChineseFontFamily.
 */
#include "core/font_families.h"

namespace karvel {

const QMap<QString, QString>& font_substitutions() {
  static const QMap<QString, QString> table = {
      {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
      {QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")},
      {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")},
      {QStringLiteral("Consolas"), QStringLiteral("Liberation Mono")},
      {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
      {QStringLiteral("Microsoft YaHei"), kChineseFontFamily},
      {QStringLiteral("SimSun"), kChineseFontFamily},
  };
  return table;
}

}  // namespace karvel
