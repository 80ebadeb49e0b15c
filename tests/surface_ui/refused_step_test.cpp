// An Undo or Redo that a local TIN edit refuses, because the TIN changed
// outside the history since, is refused whole: the entry stays on its
// stack, the model keeps every list as it was (the contours are not
// generated anew: a hand-moved vertex stays), and the user is told why.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/command_history.h"
#include "project_io/project_document.h"
#include "surface/local_tin.h"
#include "surface/surface_fixtures.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class RefusedStepTest : public ::testing::Test {
 public:
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  void TearDown() override {
    window->history.clear();
    window.reset();
  }
  PlanModel& model() { return window->model; }

  // A 6 x 6 grid of 5 m cells, its boundary and its contours, one contour
  // vertex moved by hand.
  void make_survey() {
    window->history.clear();
    model().clear_all();
    model().project_name = QStringLiteral("Site");
    model().project_folder = QDir::currentPath();
    grid = add_grid_tin(model(), 6, 5.0);
    model().completed_contours = {{grid[0][0], grid[6][0], grid[6][6], grid[0][6]}};
    model().elevation_contours = generate_elevation_contours(model().tin_triangles, 0.5);
    apply_index_flags(model().elevation_contours, 2.5);
    model().elevation_contours[3].polylines[0][1].x += 0.2;
    model().touch_all();
  }
  std::string document() const {
    return build_project_document(window->model, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  std::vector<std::vector<Point*>> grid;
};

}  // namespace

TEST_F(RefusedStepTest, ARefusedStepKeepsItsEntryAndTheModelAndSaysWhy) {
  using Change = std::function<void(RefusedStepTest&, const LocalTINInsertCommand&)>;
  const struct {
    const char* what;
    bool undo;
    Change change;  // outside the history
  } cases[] = {
      {"Undo: a triangle the insertion made is gone", true,
       [](RefusedStepTest& t, const LocalTINInsertCommand&) { t.model().tin_triangles.pop_back(); }},
      {"Undo: a triangle lies where the old ones would go back", true,
       [](RefusedStepTest& t, const LocalTINInsertCommand& insert) {
         t.model().tin_triangles.push_back(insert.removed_triangles.front());
       }},
      {"Redo: a triangle the insertion replaces is gone", false,
       [](RefusedStepTest& t, const LocalTINInsertCommand& insert) {
         auto& tin = t.model().tin_triangles;
         for (std::size_t k = 0; k < tin.size(); ++k) {
           if (tin[k].v == insert.removed_triangles.front().v) {
             tin.erase(tin.begin() + static_cast<std::ptrdiff_t>(k));
             return;
           }
         }
         FAIL() << "the replaced triangle is not there";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_survey();
    Point* p = add_point(model(), QStringLiteral("N"), 12.3, 13.1, 2.0);
    model().points.pop_back();  // made only: the command appends it
    ASSERT_TRUE(window->execute_command(std::make_unique<CreatePointCommand>(model(), p)));
    CommandHistory& h = window->history;
    ASSERT_EQ(h.undo_stack.size(), 2u);
    const auto* insert = dynamic_cast<const LocalTINInsertCommand*>(h.top_undo());
    ASSERT_NE(insert, nullptr);
    if (!c.undo) {
      window->undo_last_action();
      ASSERT_EQ(h.top_redo(), insert);
    }
    c.change(*this, *insert);
    model().touch(ModelList::tin_triangles);

    const std::string before = document();
    const std::size_t undo_entries = h.undo_stack.size(), redo_entries = h.redo_stack.size();
    prompts.log.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (c.undo)
        window->undo_last_action();
      else
        window->redo_last_action();
      EXPECT_EQ(document(), before) << attempt;
      EXPECT_EQ(h.undo_stack.size(), undo_entries);
      EXPECT_EQ(h.redo_stack.size(), redo_entries);
      EXPECT_EQ(c.undo ? h.top_undo() : h.top_redo(), insert);
    }
    // The point stays with the entry that inserted it.
    EXPECT_EQ(std::count(model().points.begin(), model().points.end(), p), 1);
    const auto warnings = prompts.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].title, c.undo ? QStringLiteral("Отмена") : QStringLiteral("Повтор"));
    EXPECT_TRUE(warnings[0].text.contains(kLocalInsertName));
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("остаётся в истории")));
  }
}
