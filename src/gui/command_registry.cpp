#include "gui/command_registry.h"

#include "core/prompts.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

QString pick(const TextTriple& t, Language lang) {
  return pick_text(lang, t.ru, t.en, t.zh);
}

}  // namespace

CommandRegistry::CommandRegistry(AppContext& context) : context_(context), rows_(command_table()) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    const CommandRow& r = rows_[i];
    by_id_.insert(r.id, i);
    for (const QString* name : {&r.canvas_name.ru, &r.canvas_name.en, &r.canvas_name.zh})
      if (!name->isEmpty()) by_canvas_name_.insert(*name, i);
    for (const auto& [name, phrase] : r.undo_phrases) phrases_.insert(name, phrase);
  }
}

const CommandRow* CommandRegistry::row(const QString& id) const {
  const auto it = by_id_.constFind(id);
  return it == by_id_.cend() ? nullptr : &rows_[*it];
}

void CommandRegistry::set_handler(const QString& id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
}

bool CommandRegistry::has_handler(const QString& id) const {
  const auto it = handlers_.constFind(id);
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

QString CommandRegistry::id_of_recorded_name(const QString& recorded) const {
  const auto it = by_canvas_name_.constFind(recorded);
  return it == by_canvas_name_.cend() ? QString() : rows_[*it].id;
}

QString CommandRegistry::canvas_name(const QString& recorded, Language lang) const {
  const auto it = by_canvas_name_.constFind(recorded);
  return it == by_canvas_name_.cend() ? recorded : pick(rows_[*it].canvas_name, lang);
}

QString CommandRegistry::canvas_name_of(const QString& id, Language lang) const {
  const CommandRow* r = row(id);
  return r ? pick(r->canvas_name, lang) : QString();
}

QString CommandRegistry::undo_phrase(const QString& name, Language lang) const {
  if (name.isEmpty()) return {};
  const auto it = phrases_.constFind(name);
  return it == phrases_.cend() ? name : pick(*it, lang);
}

void report_not_available(AppContext& context) {
  context.prompts().message(
      context.window_widget(), MessageKind::information,
      context.tr(QStringLiteral("Недоступно"), QStringLiteral("Not available"), QStringLiteral("不可用")),
      context.tr(QStringLiteral("Эта функция пока недоступна."), QStringLiteral("This function is not available yet."),
                 QStringLiteral("此功能暫不可用。")));
}

}  // namespace karvel
