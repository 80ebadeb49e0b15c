/*
 * ScriptedPrompts answers each prompt from the front of the queue its test filled and appends a
 * PromptRecord of kind, title and one text to `log`; save_file, get_double and popup_menu also
 * note their extra choice in side vectors. Some queues are shared: open_file, save_file and
 * choose_folder all draw from `files`, and get_text and get_item both draw from `texts`, so a test
 * fills them in the order the prompts will come. Parent widgets, buttons, defaults, filters,
 * ranges and item lists are not read.
 */
#include "core/prompts.h"

namespace karvel {

namespace {
// Pops and returns the front answer, or `fallback` on an empty queue, so an unscripted prompt
// reads as cancelled instead of failing.
template <typename T>
T take(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T v = std::move(queue.front());
  queue.pop_front();
  return v;
}
QString kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::information:
      return QStringLiteral("information");
    case MessageKind::warning:
      return QStringLiteral("warning");
    case MessageKind::plain:
      return QStringLiteral("plain");
    // Any kind not named above, critical among them, is recorded as "critical".
    default:
      return QStringLiteral("critical");
  }
}
}  // namespace

void ScriptedPrompts::message(QWidget*, MessageKind kind, const QString& title, const QString& text) {
  log.push_back({kind_name(kind), title, text});
}

Answer ScriptedPrompts::question(QWidget*, const QString& title, const QString& text, const std::vector<Answer>&,
                                 Answer) {
  log.push_back({QStringLiteral("question"), title, text});
  // The buttons offered are not checked: an empty queue answers cancel even when cancel was not
  // among them, and a scripted answer need not be one of them.
  return take(answers, Answer::cancel);
}

Answer ScriptedPrompts::warning_question(QWidget*, const QString& title, const QString& text,
                                         const std::vector<Answer>&, Answer) {
  log.push_back({QStringLiteral("warning_question"), title, text});
  return take(answers, Answer::cancel);
}

QString ScriptedPrompts::open_file(QWidget*, const QString& title, const QString& dir, const QString&) {
  log.push_back({QStringLiteral("open_file"), title, dir});
  return take(files, QString());
}

QString ScriptedPrompts::save_file(QWidget*, const QString& title, const QString& path, const QString&,
                                   QString* selected_filter, OverwriteCheck overwrite) {
  log.push_back({QStringLiteral("save_file"), title, path});
  // Recorded before any queue is read, so every call adds one entry even when nothing was
  // scripted.
  overwrite_checks.push_back(overwrite);
  // The filter is taken from its own queue before the file name and is consumed even when the
  // caller passed no pointer to receive it.
  const QString filter = take(selected_filters, QString());
  if (selected_filter) *selected_filter = filter;
  return take(files, QString());
}

QString ScriptedPrompts::choose_folder(QWidget*, const QString& title, const QString& dir) {
  log.push_back({QStringLiteral("choose_folder"), title, dir});
  return take(files, QString());
}

std::optional<QString> ScriptedPrompts::get_text(QWidget*, const QString& title, const QString& label, const QString&) {
  log.push_back({QStringLiteral("get_text"), title, label});
  return take(texts, std::optional<QString>());
}

std::optional<double> ScriptedPrompts::get_double(QWidget*, const QString& title, const QString& label, double, double,
                                                  double, int, NumberDialogLook look) {
  log.push_back({QStringLiteral("get_double"), title, label});
  number_looks.push_back(look);
  return take(numbers, std::optional<double>());
}

std::optional<QString> ScriptedPrompts::get_item(QWidget*, const QString& title, const QString& label,
                                                 const QStringList&, int) {
  log.push_back({QStringLiteral("get_item"), title, label});
  // Shares `texts` with get_text; the item is returned as scripted, whether or not it is in the
  // list offered.
  return take(texts, std::optional<QString>());
}

std::optional<std::pair<double, double>> ScriptedPrompts::get_two_doubles(QWidget*, const QString& title,
                                                                          const NumberField& first,
                                                                          const NumberField&) {
  log.push_back({QStringLiteral("get_two_doubles"), title, first.label});
  return take(number_pairs, std::optional<std::pair<double, double>>());
}

std::optional<std::pair<QString, QString>> ScriptedPrompts::get_two_texts(QWidget*, const QString& title,
                                                                          const QString& first_label, const QString&) {
  log.push_back({QStringLiteral("get_two_texts"), title, first_label});
  if (text_pairs.empty()) return std::nullopt;
  const std::optional<std::pair<QString, QString>> answer = text_pairs.front();
  text_pairs.pop_front();
  return answer;
}

std::optional<int> ScriptedPrompts::popup_menu(QWidget*, const std::vector<MenuEntry>& entries, const QPoint&,
                                               MenuStyle style) {
  menu_styles.push_back(style);
  QStringList texts_shown;
  for (const auto& e : entries) texts_shown << e.text;
  // Titled empty; the entries' texts, separators included, joined by '|', e.g. "Cut|Copy".
  log.push_back({QStringLiteral("popup_menu"), QString(), texts_shown.join('|')});
  menus_shown.push_back(entries);
  // Returned as scripted, not checked against the number of entries or whether the entry is
  // enabled.
  return take(menu_choices, std::optional<int>());
}

std::vector<PromptRecord> ScriptedPrompts::of_kind(const QString& kind) const {
  std::vector<PromptRecord> out;
  for (const auto& r : log)
    if (r.kind == kind) out.push_back(r);
  return out;
}

bool ScriptedPrompts::saw_text(const QString& fragment) const {
  for (const auto& r : log)
    if (r.text.contains(fragment) || r.title.contains(fragment)) return true;
  return false;
}

}  // namespace karvel
