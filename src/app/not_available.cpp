/*
 * Shows an information message, titled and worded in the window's current language through its
 * _tr, saying the requested function is not available yet.
 */
#include "app/not_available.h"

namespace karvel {

void report_not_available(MainWindow& window) {
  window.prompts().message(
      &window, MessageKind::information,
      window._tr(QStringLiteral("Недоступно"), QStringLiteral("Not available"), QStringLiteral("不可用")),
      window._tr(QStringLiteral("Эта функция пока недоступна."), QStringLiteral("This function is not available yet."),
                 QStringLiteral("此功能暫不可用。")));
}

}  // namespace karvel
