/*
 * Pairs the static command rows with two hashes: undo phrases, filled once in the constructor from
 * the rows' history names, and handlers, filled later by set_handler. run dispatches by id, and
 * the naming methods turn a row or a history name into text in the asked language, falling back to
 * the raw id or name.
 */
#include "gui/command_registry.h"

#include "core/command.h"
#include "core/prompts.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

QString pick(const TextTriple& t, Language lang) {
  return pick_text(lang, t.ru, t.en, t.zh);
}

}  // namespace

CommandRegistry::CommandRegistry(AppContext& context) : context_(context) {
  // Only history names with a non-empty Russian phrase are kept; when two rows share a name,
  // QHash::insert lets the later one win.
  for (const CommandRow& r : rows())
    for (const HistoryName& h : r.history)
      if (!h.undo_phrase.ru.isEmpty()) phrases_.insert(h.name, h.undo_phrase);
}

void CommandRegistry::set_handler(const QString& id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
}

bool CommandRegistry::has_handler(const QString& id) const {
  const auto it = handlers_.constFind(id);
  // An id mapped to an empty std::function counts as having no handler, the same as an unknown id.
  return it != handlers_.cend() && *it;
}

void CommandRegistry::run(const QString& id) {
  const auto it = handlers_.constFind(id);
  if (it == handlers_.cend() || !*it) {
    report_not_available(context_);
    return;
  }
  // A copy: the handler may replace itself while it runs.
  const std::function<void()> handler = *it;
  handler();
}

QString CommandRegistry::canvas_name_of(const QString& id, Language lang) const {
  const CommandRow* r = row(id);
  if (!r) return id;
  // An empty Russian canvas name means the row has none, so its menu text is used instead.
  return pick(r->canvas_name.ru.isEmpty() ? r->menu : r->canvas_name, lang);
}

QString CommandRegistry::undo_phrase(const QString& name, Language lang) const {
  if (name.isEmpty()) return {};
  const auto it = phrases_.constFind(name);
  return it == phrases_.cend() ? name : pick(*it, lang);
}

QString CommandRegistry::undo_name(const Command& command, Language lang) const {
  const CommandRow* r = row(command.row_id);
  if (!r) return command.name();
  // The phrases are keyed by the Russian names, so outside Russian a canvas
  // name is shown as it is.
  return undo_phrase(r->canvas_name.ru.isEmpty() ? command.name() : pick(r->canvas_name, lang), lang);
}

void report_not_available(AppContext& context) {
  context.prompts().message(
      context.window_widget(), MessageKind::information,
      context.tr(QStringLiteral("Недоступно"), QStringLiteral("Not available"), QStringLiteral("不可用")),
      context.tr(QStringLiteral("Эта функция пока недоступна."), QStringLiteral("This function is not available yet."),
                 QStringLiteral("此功能暫不可用。")));
}

}  // namespace karvel
