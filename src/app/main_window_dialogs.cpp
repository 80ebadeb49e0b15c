// The handlers of the application's own dialogs: File > Settings, the
// toolbar's parameter inputs, and the two About boxes.
#include <QDialog>

#include "app/main_window.h"
#include "gui/dialogs/settings_dialog.h"

namespace karvel {

namespace {

struct Section {
  const char* heading[3];  // ru, en, zh
  const char* body[3];
};

// The first section is the product name and a one-line summary; every other
// one a bold heading over a one-line body.
const Section kDescription[] = {
    {{"Karvel", "Karvel", "Karvel"},
     {" — инструмент для создания TIN‑поверхностей и оформления плана.",
      " — a tool for creating TIN surfaces and drafting.", "——用於創建 TIN 表面與製圖。"}},
    {{"Проекты:", "Projects:", "項目："},
     {"создание нового, открытие/сохранение в JSON; загрузка точек из TXT/DXF.",
      "create/open/save JSON; import points from TXT/DXF.", "新建/打開/保存 JSON；從 TXT/DXF 導入點。"}},
    {{"Исходные данные:", "Inputs:", "輸入："},
     {"точки с координатами (N, E, H), контуры, структурные линии.",
      "points with (N, E, H), boundaries, structural lines.", "點 (北、東、高程)、邊界、結構線。"}},
    {{"Сохранение и экспорт:", "Save & Export:", "保存與導出："},
     {"проект (JSON), DXF (слои: точки, подписи, контуры, TIN), экспорт в OBJ/GeoJSON/PDF.",
      "project (JSON), DXF (layers: points, labels, contours, TIN), export OBJ/GeoJSON/PDF.",
      "項目 (JSON)、DXF（圖層：點、標註、等高線、TIN）、導出 OBJ/GeoJSON/PDF。"}},
    {{"Свойства проекта:", "Project Properties:", "項目屬性："},
     {"имя и папка проекта, масштаб, шаг горизонталей, шаг утолщённых.",
      "name/folder, scale, contour interval, index contour step.", "名稱/文件夾、比例、等高距、加粗等高線步距。"}},
    {{"Настройки:", "Settings:", "設置："},
     {"автосохранение (путь/интервал), размер курсора, язык интерфейса.",
      "autosave (path/interval), cursor size, UI language.", "自動保存（路徑/間隔）、光標大小、界面語言。"}},
    {{"Меню ‘Точки’:", "‘Points’:", "「點」："},
     {"создать/удалить точки, редактировать высоту, загрузка из TXT/DXF.",
      "create/delete points, edit height, import TXT/DXF.", "創建/刪除點、編輯高程、從 TXT/DXF 導入。"}},
    {{"Меню ‘Поверхность’:", "‘Surface’:", "「表面」："},
     {"контур вручную/авто, структурные линии, построить/удалить TIN, изменить ребро TIN.",
      "boundary manual/auto, structural lines, build/delete TIN, edit TIN edge.",
      "邊界（手動/自動）、結構線、構建/刪除 TIN、編輯 TIN 邊。"}},
    {{"Меню ‘Условные знаки’:", "‘Symbols’:", "「符號」："},
     {"Лес, Трава, Кусты, Газон, Камни, Обрыв, Скала, Откос/Укреплённый, удаление знаков.",
      "Forest, Grass, Bushes, Lawn, Stones, Cliff, Rock, Slope/Fortified, delete symbols.",
      "森林、草地、灌木、草坪、石頭、懸崖、岩石、坡面/加固，刪除符號。"}},
    {{"Редактирование:", "Editing:", "編輯："},
     {"панорамирование (средняя кнопка), масштабирование (колёсико/рамка), Undo/Redo.",
      "pan (middle button), zoom (wheel/window), Undo/Redo.", "平移（中鍵）、縮放（滾輪/框選）、撤銷/重做。"}},
    {{"Дополнительно:", "Extras:", "其他："},
     {"локализация интерфейса, статус‑строка координат, контекстное меню (повтор/отмена).",
      "localization, coordinate status bar, context menu (repeat/undo).",
      "本地化、坐標狀態欄、上下文菜單（重做/撤銷）。"}},

};

const char* const kTagline[3] = {"Топографический план — от точек съёмки до готового чертежа",
                                 "Topographic plans, from survey points to the finished drawing",
                                 "地形圖——從測量點到完成的圖紙"};
// Product data we have none of yet: left out of the Help box while empty.
const char* const kRightsNotice = "";
const char* const kWebAddress = "";
const char* const kSupportEmail = "";

QString html(const char* text) {
  return QString::fromUtf8(text).toHtmlEscaped();
}

// One of a Russian, English and Chinese text, made safe for rich text.
QString html_in(Language lang, const char* const (&texts)[3]) {
  return pick_text(lang, html(texts[0]), html(texts[1]), html(texts[2]));
}

}  // namespace

void MainWindow::open_settings() {
  SettingsDialog dialog(this, &prompts(), language);
  _apply_light_theme_to_window(&dialog);
  dialog.set_settings({{QStringLiteral("autosave_path"), autosave_path},
                       {QStringLiteral("autosave_interval"), autosave_interval},
                       {QStringLiteral("language"), language}});
  if (dialog.exec() != QDialog::Accepted) return;

  const QVariantMap values = dialog.get_settings();
  autosave_path = values.value(QStringLiteral("autosave_path")).toString();
  autosave_interval = values.value(QStringLiteral("autosave_interval")).toInt();
  language = values.value(QStringLiteral("language")).toString();
  // The countdown starts afresh even when the period is unchanged.
  setup_autosave_timer(autosave_interval);
  save_settings();
  prompts().message(
      this, MessageKind::information,
      _tr(QStringLiteral("Настройки"), QStringLiteral("Settings"), QStringLiteral("設置")),
      _tr(QStringLiteral("Настройки сохранены"), QStringLiteral("Settings saved"), QStringLiteral("設置已保存")));
  _apply_language_to_window();
}

// The toolbar inputs keep the project parameters as typed; a blank input keeps
// the stored value, and whoever needs a number converts the text.
void MainWindow::on_scale_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.survey_scale = text.trimmed();
}
void MainWindow::on_height_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.contour_height = text.trimmed();
}
void MainWindow::on_step_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.thick_contour_step = text.trimmed();
}

void MainWindow::show_about_description() {
  try {
    const Language lang = current_language();
    QStringList sections;
    for (const Section& s : kDescription) {
      const QString heading = QStringLiteral("<b>%1</b>").arg(html_in(lang, s.heading));
      // The product name runs on into its summary; headings stand over their body.
      sections << heading + (sections.isEmpty() ? QString() : QStringLiteral("<br>")) + html_in(lang, s.body);
    }
    prompts().message(this, MessageKind::plain,
                      _tr(QStringLiteral("Описание"), QStringLiteral("Description"), QStringLiteral("說明")),
                      sections.join(QStringLiteral("<br><br>")));
  } catch (...) {
    try {
      prompts().message(this, MessageKind::information, QStringLiteral("Описание"),
                        QStringLiteral("Краткое описание недоступно."));
    } catch (...) {
      // Not even the short box could be shown: nothing is left to tell the user with.
    }
  }
}

void MainWindow::show_about_help() {
  try {
    QStringList lines{
        QStringLiteral("<b><span style=\"color:#2e7d32;\">%1</span></b>").arg(html_in(current_language(), kTagline)),
        QString(),
        QStringLiteral("<span style=\"color:#000000;\">Karvel - Pelomir</span>"),
        QString(),
        _tr(QStringLiteral("Топографический редактор - версия 2.01"),
            QStringLiteral("Topographic editor - version 2.01"), QStringLiteral("地形編輯器 - 版本 2.01")),
        _tr(QStringLiteral("Дата: 07.09.2025"), QStringLiteral("Date: 07.09.2025"),
            QStringLiteral("日期：07.09.2025"))};
    for (const char* line : {kRightsNotice, kWebAddress, kSupportEmail})
      if (*line) lines << html(line);
    prompts().message(
        this, MessageKind::plain, _tr(QStringLiteral("Справка"), QStringLiteral("Help"), QStringLiteral("幫助")),
        QStringLiteral("<div style=\"font-family: Arial, Helvetica, sans-serif; font-size: 10pt;\">%1</div>")
            .arg(lines.join(QStringLiteral("<br>"))));
  } catch (...) {
    try {
      prompts().message(this, MessageKind::information, QStringLiteral("Help"),
                        QStringLiteral("Help is not available."));
    } catch (...) {
      // Not even the short box could be shown: nothing is left to tell the user with.
    }
  }
}

}  // namespace karvel
