/*
 * Builds the overlap repair's tagged debug lines and appends them to the TIN log.
 */
#include "surface/overlap/shared.h"

#include "core/diagnostic_log.h"

namespace karvel {

QString tin_debug_line(const QString& tag, const QString& message) {
  return QStringLiteral("[TIN][%1] %2\n").arg(tag, message);
}

void log_tin_debug(const QString& tag, const QString& message) {
  // Appends one line per call; callers with many lines join tin_debug_line results and append
  // once.
  append_log(kTinLog, tin_debug_line(tag, message));
}

}  // namespace karvel
