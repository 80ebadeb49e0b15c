// The profile settings dialog and its preview window, scripted through the
// prompts: the defaults, the build's warnings, the cached drawing and what
// makes it stale, the export with its suggested name, and the preview's
// sheet, toolbar and windows.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <cmath>

#include "cad_tools/draw_elements.h"
#include "cad_tools_ui/tool_fixture.h"
#include "core/plan_model.h"
#include "gui/profile_graphics_view.h"
#include "terrain_profile/ui/profile_preview_window.h"
#include "terrain_profile/ui/profile_settings_dialog.h"
#include "tin_builder.h"

using namespace karvel;

namespace {

// ToolTest provides the window, the model and the scripted prompts. SetUp adds two triangles that
// make a 100 m square, 10 m high along x = 0 and 30 m along x = 100. Touching both lists lets any
// cache see the new surface.
class ProfileDialogTest : public karvel::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    karvel::testing::TinBuilder tin(model().point_store);
    // A 100 m square rising to the east, 10 m to 30 m.
    tin.add({0, 0, 10}, {100, 0, 30}, {100, 100, 30}).add({0, 0, 10}, {100, 100, 30}, {0, 100, 10});
    for (Point* p : tin.points()) model().points.push_back(p);
    model().tin_triangles = tin.triangles;
    model().touch(ModelList::points);
    model().touch(ModelList::tin_triangles);
  }
  // The history is cleared before the window is destroyed. Several tests call TearDown and SetUp
  // themselves to get a fresh window for each case.
  void TearDown() override {
    window->history.clear();
    window.reset();
  }
  // By default the line runs east along y = 50 from x 10 to x 90, with PK0 at its west end. When
  // no flags are passed, every vertex gets a true flag; a caller may pass fewer flags than
  // vertices.
  ProfileSettingsDialog& open(std::vector<Vec2> line = {{10, 50}, {90, 50}}, Vec2 pk0 = {10, 50},
                              std::vector<bool> flags = {}) {
    if (flags.empty()) flags.assign(line.size(), true);
    return *open_profile_settings_dialog(window->context(),
                                         ProfileSelection{line, flags, pk0, QStringLiteral("Model")});
  }
  std::vector<PromptRecord> warnings() const { return prompts.of_kind(QStringLiteral("warning")); }
  // Only windows parented directly to the main window count.
  std::vector<ProfilePreviewWindow*> previews() const {
    const QList<ProfilePreviewWindow*> found =
        window->findChildren<ProfilePreviewWindow*>(QString(), Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
  }
};

}  // namespace

TEST_F(ProfileDialogTest, DefaultsComeFromTheSurveyScaleAndHeights) {
  const struct {
    const char* scale;
    int h;
  } scales[] = {{"500.7", 500}, {"abc", 1000}, {"0", 1}, {"5000000", 1000000}, {"2000", 2000}};
  for (const auto& s : scales) {
    model().survey_scale = QString::fromLatin1(s.scale);
    ProfileSettingsDialog& d = open();
    EXPECT_EQ(d.h_scale->value(), s.h) << s.scale;
    EXPECT_EQ(d.v_scale->value(), 200);
    EXPECT_EQ(d.ord_step->value(), 20);
    // The level defaults are the surface's lowest and highest heights, 10 and 30 m.
    EXPECT_DOUBLE_EQ(d.bottom_level->value(), 10.0);
    EXPECT_DOUBLE_EQ(d.top_level->value(), 30.0);
    EXPECT_EQ(d.name_edit->text(), QStringLiteral("Продольный профиль"));
  }
  // With no points, the levels fall back to 0 and 10.
  model().points.clear();
  ProfileSettingsDialog& none = open();
  EXPECT_DOUBLE_EQ(none.bottom_level->value(), 0.0);
  EXPECT_DOUBLE_EQ(none.top_level->value(), 10.0);
}

// Each failure warns with its own title and text, opens nothing and leaves
// the cache empty.
TEST_F(ProfileDialogTest, EveryBuildFailureWarnsAndOpensNothing) {
  const struct {
    const char* what;
    std::function<ProfileSettingsDialog&()> setup;
    const char* title;
    const char* text;
  } cases[] = {
      {"no TIN",
       [&]() -> ProfileSettingsDialog& {
         model().tin_triangles.clear();
         model().touch(ModelList::tin_triangles);
         return open();
       },
       "Нет TIN",
       "Сначала постройте TIN-поверхность (Поверхность → Построить/Перестроить "
       "TIN-поверхность)."},
      {"no index",
       [&]() -> ProfileSettingsDialog& {
         // A NaN coordinate in all three corners of the only triangle makes building the index
         // fail.
         Point* bad = model().new_point(QStringLiteral("X"), NAN, 5.0, 1.0);
         model().tin_triangles = {TinTriangle(bad, bad, bad)};
         model().touch(ModelList::tin_triangles);
         return open();
       },
       "Ошибка", "Не удалось построить индекс TIN."},
      {"bad line",
       [&]() -> ProfileSettingsDialog& {
         // Two vertices but only one flag is reported as an invalid line.
         return open({{10, 50}, {90, 50}}, {10, 50}, {true});
       },
       "Ошибка", "Линия профиля некорректна."},
      {"a line that is no number",
       [&]() -> ProfileSettingsDialog& {
         return open({{10, 50}, {NAN, 50}}, {10, 50});
       },
       "Ошибка", "Линия профиля некорректна."},
      {"too short",
       [&]() -> ProfileSettingsDialog& {
         // Both vertices in the same place give a line of zero length.
         return open({{20, 20}, {20, 20}}, {20, 20});
       },
       "Ошибка", "Линия профиля слишком короткая."},
      {"start outside",
       [&]() -> ProfileSettingsDialog& {
         // The whole line lies outside the 100 m square, so PK0 is off the surface.
         return open({{500, 500}, {600, 650}}, {500, 500});
       },
       "Профиль",
       "Начальная точка вне поверхности.\nВыберите ПК0 на пересечении линии и "
       "границы поверхности."},
  };
  // Each case starts from a fresh window and an empty prompt log, so the counts below belong to
  // this case alone.
  for (const auto& c : cases) {
    TearDown();  // a fresh window and survey for each case
    prompts.log.clear();
    SetUp();
    ProfileSettingsDialog& d = c.setup();
    d.on_preview();
    // A file is queued for the save prompt. The check at the end shows it is never asked for: the
    // failure is reported before the save dialog.
    prompts.files.push_back(QDir::temp().filePath(QStringLiteral("never.dxf")));
    d.on_export();
    const auto w = warnings();
    // One warning comes from the preview press and one from the export press.
    ASSERT_EQ(w.size(), 2u) << c.what;
    EXPECT_EQ(w[0].title, QString::fromUtf8(c.title)) << c.what;
    EXPECT_EQ(w[0].text, QString::fromUtf8(c.text)) << c.what;
    EXPECT_TRUE(previews().empty()) << c.what;
    EXPECT_FALSE(d.has_cache()) << c.what;
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("save_file")).empty()) << c.what;
  }
}

// At 1:1 vertical scale, a span of ±99,999 m is far beyond 10,000 level divisions, so the frame is
// refused; a 40 m span then draws.
TEST_F(ProfileDialogTest, AFrameOfTooManyLevelDivisionsIsRefused) {
  ProfileSettingsDialog& d = open();
  d.v_scale->setValue(1);
  d.bottom_level->setValue(-99999.0);
  d.top_level->setValue(99999.0);
  d.on_preview();
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_TRUE(previews().empty());
  EXPECT_FALSE(d.has_cache());
  d.bottom_level->setValue(0.0);
  d.top_level->setValue(40.0);
  d.on_preview();
  EXPECT_EQ(previews().size(), 1u);
}

// Lines the walk cannot measure or the sheet cannot hold end in their
// warning on both buttons: nothing opens, nothing is written, the model
// stays as it was. A line far longer than the surface is drawn for the part
// that lies on it.
TEST_F(ProfileDialogTest, HostileLinesEndInAWarningOrASoundSheet) {
  const struct {
    const char* what;
    std::vector<Vec2> line;
    double surface;       // side of the square TIN, metres
    const char* warning;  // empty: drawn, as far as the surface's edge
    double drawn = 0;     // metres
  } cases[] = {
      {"a vertex 1e12 m away", {{10, 50}, {1e12, 50}}, 100, "", 90},
      {"a vertex 1e15 m away", {{10, 50}, {10, 1e15}}, 100, "", 50},
      {"vertices at both ends of the double range", {{-1e308, 50}, {1e308, 50}}, 100, "Линия профиля некорректна."},
      {"three vertices nanometres apart",
       {{50, 50}, {50 + 3e-9, 50}, {50 + 6e-9, 50}},
       100,
       "Линия профиля слишком короткая."},
      {"across a surface 2e12 m wide",
       {{2, 1}, {1.5e12 + 2, 1}},
       2e12,
       "Профиль длиной 1500000000000.00 м не помещается на лист: при горизонтальном масштабе 1:1000 предел "
       "100000.00 м"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    prompts.log.clear();
    SetUp();
    // Rebuilds the square surface with side w in place of the fixture's 100 m one.
    if (c.surface != 100) {
      karvel::testing::TinBuilder tin(model().point_store);
      const double w = c.surface;
      tin.add({0, 0, 10}, {w, 0, 30}, {w, w, 30}).add({0, 0, 10}, {w, w, 30}, {0, w, 10});
      model().tin_triangles = tin.triangles;
      model().touch(ModelList::tin_triangles);
    }
    // The triangles and the point count are copied so the checks below can show that the build
    // left the model unchanged.
    const std::vector<TinTriangle> tin_before = model().tin_triangles;
    const std::size_t points_before = model().points.size();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("profile.dxf"));
    ProfileSettingsDialog& d = open(c.line, c.line.front());
    // The scale is fixed at 1:1000 so the refusal text names the 100000.00 m limit.
    d.h_scale->setValue(1000);
    d.on_preview();
    prompts.files.push_back(target);
    d.on_export();
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("critical")).empty());
    ASSERT_EQ(model().tin_triangles.size(), tin_before.size());
    for (std::size_t i = 0; i < tin_before.size(); ++i) EXPECT_EQ(model().tin_triangles[i].v, tin_before[i].v);
    EXPECT_EQ(model().points.size(), points_before);
    // A non-empty warning marks the refused cases: two warnings, no window, no file and no success
    // message.
    if (*c.warning) {
      ASSERT_EQ(warnings().size(), 2u);
      for (const PromptRecord& w : warnings())
        EXPECT_TRUE(w.text.startsWith(QString::fromUtf8(c.warning))) << w.text.toStdString();
      EXPECT_TRUE(previews().empty());
      EXPECT_FALSE(QFile::exists(target));
      EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
      continue;
    }
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(previews().size(), 1u);
    const std::optional<ProfileDrawing> drawing = d.drawing();
    ASSERT_TRUE(drawing);
    // The drawing's right edge lies 5 mm past the sheet length: 90 m at 1:1000 gives max_x 95.
    EXPECT_EQ(drawing->bbox.max_x, c.drawn + 5);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(prompts.saw_text(QStringLiteral("DXF сохранён: ") + target));
  }
}

namespace {

// Prompts whose file dialog runs out of memory, as any step of a handler may.
class ExhaustedPrompts : public ScriptedPrompts {
 public:
  // Each save prompt throws, standing for a handler step that runs out of memory.
  QString save_file(QWidget*, const QString&, const QString&, const QString&, QString*, OverwriteCheck) override {
    throw std::bad_alloc();
  }
};

}  // namespace

// A failure no step catches ends in the handler's critical box, not in the
// event loop.
TEST(ProfileDialogFailures, NoExceptionLeavesAHandler) {
  // This test builds its own window instead of using the fixture, because the prompts must be the
  // throwing kind.
  ExhaustedPrompts prompts;
  MainWindow window(&prompts);
  karvel::testing::TinBuilder tin(window.model.point_store);
  tin.add({0, 0, 10}, {100, 0, 30}, {100, 100, 30}).add({0, 0, 10}, {100, 100, 30}, {0, 100, 10});
  window.model.tin_triangles = tin.triangles;
  window.model.touch(ModelList::tin_triangles);
  ProfileSettingsDialog* d = open_profile_settings_dialog(
      window.context(), ProfileSelection{{{10, 50}, {90, 50}}, {true, true}, {10, 50}, QStringLiteral("Model")});
  // The handler catches the exception and shows a single critical box; the dialog keeps no cache
  // afterwards.
  EXPECT_NO_THROW(d->on_export());
  const std::vector<PromptRecord> critical = prompts.of_kind(QStringLiteral("critical"));
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_TRUE(critical[0].text.startsWith(QStringLiteral("Не удалось экспортировать DXF: ")))
      << critical[0].text.toStdString();
  EXPECT_FALSE(d->has_cache());
}

// The first press builds the drawing and the second reuses it, so the counter stays at 1.
TEST_F(ProfileDialogTest, TheCachedDrawingServesUntilAFieldTheTinOrAHeightChanges) {
  ProfileSettingsDialog& d = open();
  d.on_preview();
  d.on_preview();
  EXPECT_EQ(d.builds(), 1);
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a field changed and changed back", [&] { d.ord_step->setValue(25), d.ord_step->setValue(20); }},
      {"the name", [&] { d.name_edit->setText(QStringLiteral("Ось 1")); }},
      {"a TIN rebuild", [&] { model().touch(ModelList::tin_triangles); }},
      {"a height edit",
       [&] {
         model().points[0]->height = 12.0;
         model().touch(ModelList::points);
       }},
  };
  // Each change forces exactly one rebuild, and the press after it reuses that build.
  int builds = 1;
  for (const auto& c : changes) {
    c.change();
    d.on_preview();
    EXPECT_EQ(d.builds(), ++builds) << c.what;
    d.on_preview();
    EXPECT_EQ(d.builds(), builds) << c.what;  // the next press reuses it
  }
}

TEST_F(ProfileDialogTest, TheExportSuggestsTheNameAndWritesTheFile) {
  QTemporaryDir dir;
  model().project_folder = dir.path();
  const struct {
    const char* name;
    const char* file;
  } names[] = {{"", "profile.dxf"}, {"  Ось 1  ", "Ось 1.dxf"}, {"a/b\\c", "a_b_c.dxf"}};
  ProfileSettingsDialog& d = open();
  for (const auto& n : names) {
    d.name_edit->setText(QString::fromUtf8(n.name));
    EXPECT_EQ(d.suggested_file_name(), QString::fromUtf8(n.file));
  }
  const QString target = dir.filePath(QStringLiteral("out.dxf"));
  prompts.files.push_back(target);
  d.on_export();
  const auto saves = prompts.of_kind(QStringLiteral("save_file"));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].title, QStringLiteral("Экспорт профиля в DXF"));
  // The last name set, "a/b\c", is still in the field, so the suggestion in the project folder
  // ends in a_b_c.dxf.
  EXPECT_TRUE(saves[0].text.endsWith(QStringLiteral("/a_b_c.dxf"))) << saves[0].text.toStdString();
  EXPECT_TRUE(QFile::exists(target));
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("DXF сохранён: ") + target));

  // A folder in the file's place: the failure's box, and the dialog exports
  // again later.
  prompts.files.push_back(dir.path());
  // The chosen path is a folder: writing fails with one critical box, and the cached drawing is
  // kept for the next export.
  d.on_export();
  ASSERT_EQ(prompts.of_kind(QStringLiteral("critical")).size(), 1u);
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("critical"))[0].text.startsWith(
      QStringLiteral("Не удалось экспортировать DXF: ")));
  EXPECT_TRUE(d.has_cache());
  // An empty path stands for a cancelled save prompt; nothing is written.
  prompts.files.push_back(QString());  // cancelled: nothing written
  d.on_export();
  // All three presses reached the save prompt, and each asked for the dialog's overwrite check.
  EXPECT_EQ(prompts.of_kind(QStringLiteral("save_file")).size(), 3u);
  // Each time the dialog asks before an existing file is replaced.
  EXPECT_EQ(prompts.overwrite_checks, std::vector<OverwriteCheck>(3, OverwriteCheck::dialog));
}

// Each preview press opens a new window, even though the second press reuses the cached drawing.
TEST_F(ProfileDialogTest, EveryPreviewPressOpensAWindowAndExitClosesTheLatest) {
  ProfileSettingsDialog& d = open();
  d.on_preview();
  ProfilePreviewWindow* older = d.latest_preview();
  d.on_preview();
  ProfilePreviewWindow* newer = d.latest_preview();
  ASSERT_TRUE(older && newer && older != newer);
  EXPECT_EQ(older->windowTitle(), QStringLiteral("Просмотр профиля"));
  older->close();
  // Deferred deletions are flushed so that the closed window is actually destroyed before the next
  // checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(d.latest_preview(), nullptr);
  d.on_exit();
  // on_exit hides the dialog but leaves the remaining preview window open.
  EXPECT_EQ(previews().size(), 1u);  // the newer one stays open
  EXPECT_TRUE(newer->isVisible());
  EXPECT_FALSE(d.isVisible());
}

TEST_F(ProfileDialogTest, ThePreviewDrawsTheSheetAndHasTheZoomToolbar) {
  ProfileSettingsDialog& d = open({{0, 50}, {100, 50}}, {0, 50});
  d.on_preview();
  ProfilePreviewWindow* w = d.latest_preview();
  ASSERT_TRUE(w);
  const QList<QToolBar*> bars = w->findChildren<QToolBar*>();
  ASSERT_EQ(bars.size(), 1);
  QStringList texts;
  for (QAction* a : bars[0]->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Увеличить вид"), QStringLiteral("Уменьшить вид"), QStringLiteral("|"),
                                QStringLiteral("Показать всё"), QStringLiteral("Показать в рамке")}));
  // The zoom toolbar sits fixed on the left edge of the window.
  EXPECT_EQ(w->toolBarArea(bars[0]), Qt::LeftToolBarArea);
  EXPECT_FALSE(bars[0]->isMovable());
  EXPECT_GT(w->scene().items().size(), 20);
  // The review picture of the whole sheet, beside the test program.
  w->resize(1400, 900);
  w->show();
  w->view().fit_all();
  QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  w->render(&image);
  // The rendered image is saved into a review folder next to the test executable.
  const QString review = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("review"));
  QDir().mkpath(review);
  EXPECT_TRUE(image.save(QDir(review).filePath(QStringLiteral("profile_preview.png"))));
}

// The sheet's primitives land where the layout puts them: millimetres times the
// screen factor, 40 mm to the right, y down; filled rectangles below the rest.
TEST_F(ProfileDialogTest, PrimitivesMapToTheScene) {
  // A hand-built drawing with one of each primitive, so every scene item can be traced. With f =
  // mm_to_px(), x gains a 40 mm offset and y is negated. The rectangle at y 3 with height 5 has
  // its top at -(3 + 5) = -8 mm, that is -8f.
  ProfileDrawing drawing;
  drawing.primitives.push_back(ProfileLinePrim{ProfileLayer::section, 0, 0, 10, 5, 0.5});
  drawing.primitives.push_back(ProfilePolylinePrim{ProfileLayer::real_relief, {{0, 0}, {10, 0}, {10, 10}}, true, 0.0});
  drawing.primitives.push_back(ProfileRectPrim{ProfileLayer::section, 2, 3, 4, 5, 0.0, true});
  ProfileTextPrim text;
  text.x = 20, text.y = 10, text.text = QStringLiteral("ПК1"), text.height_mm = 3.0;
  text.align = ProfileTextAlign::center;
  drawing.primitives.push_back(text);
  drawing.bbox = {0, 0, 30, 20};
  ProfilePreviewWindow w(window.get(), drawing, QStringLiteral("t"), Language::ru);
  const double f = w.mm_to_px();
  int lines = 0;
  for (QGraphicsItem* item : w.scene().items()) {
    if (auto* l = qgraphicsitem_cast<QGraphicsLineItem*>(item)) {
      ++lines;
      // Lines with a zero width still get at least a 0.1 px pen; the 0.5 mm line gets 0.5f.
      EXPECT_GE(l->pen().widthF(), 0.1);
      if (std::abs(l->line().x2() - (10 * f + 40 * f)) < 1e-9 && std::abs(l->line().y2() + 5 * f) < 1e-9)
        EXPECT_NEAR(l->pen().widthF(), 0.5 * f, 1e-9);
    } else if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(item)) {
      EXPECT_EQ(r->zValue(), -1);
      EXPECT_NEAR(r->rect().left(), 2 * f + 40 * f, 1e-9);
      EXPECT_NEAR(r->rect().top(), -8 * f, 1e-9);
      EXPECT_EQ(r->brush().color(), QColor(0, 0, 0));
    } else if (auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item)) {
      // The anchor (centre of the box, on the baseline) on the text's point.
      const QPointF centre = t->mapToScene(QPointF(t->boundingRect().center().x(), 0));
      EXPECT_NEAR(centre.x(), 20 * f + 40 * f, 1.0);
      // The font's pixel size is the text height times f, rounded, and never less than 1.
      EXPECT_EQ(t->font().pixelSize(), std::max(1, int(std::lround(3.0 * f))));
    }
  }
  // One plain line, plus three segments for the polyline including its closing segment.
  EXPECT_EQ(lines, 1 + 3);  // the closed triangle has its closing line
  const QRectF scene = w.scene().sceneRect();
  EXPECT_NEAR(scene.left(), 40 * f, 1e-9);
  // The scene adds 40 mm on each side of the 30 mm drawing, giving (30 + 80)f, and its top is the
  // drawing's top of 20 mm, negated.
  EXPECT_NEAR(scene.width(), 30 * f + 80 * f, 1e-9);
  EXPECT_NEAR(scene.top(), -20 * f, 1e-9);
}

TEST(ProfilePreviewScale, AScreenWithoutAResolutionCounts96DotsPerInch) {
  // Without a screen, the factor is 96 dpi over 25.4 mm per inch, about 3.78 px per mm.
  EXPECT_DOUBLE_EQ(screen_mm_to_px(nullptr), 96.0 / 25.4);
}

// The PK0 click on the canvas opens a new dialog for that line and PK0.
TEST_F(ProfileDialogTest, ThePk0ClickOpensTheDialog) {
  model().draw_elements.push_back(make_line_element({10, 50}, {90, 50}));
  model().touch(ModelList::draw_elements);
  // The first press picks the line at its middle. The second, at (80, 20), lies nearer the east
  // end at x 90, so PK0 is set there.
  window->commands().run(QStringLiteral("profile.select_line"));
  press(screen_of(50, 50));
  press(screen_of(80, 20));  // nearer the east end
  ProfileSettingsDialog* d = latest_profile_settings_dialog();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройки профиля"));
  // Choosing PK0 leaves profile mode, and the new dialog builds its drawing without warnings.
  EXPECT_FALSE(canvas().is_active(ToolMode::profile_mode_active));
  d->on_preview();
  EXPECT_EQ(d->builds(), 1);
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("warning")).empty());
}
