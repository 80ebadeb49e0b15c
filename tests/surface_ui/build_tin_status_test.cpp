/*
 * Builds a TIN over two points a million metres apart on each axis, at survey scale 5, and checks
 * that the status bar says the coordinate grid was not laid out and that the grid is left empty.
 */
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "core/prompts.h"
#include "surface/ui/build_tin_command_factory.h"

using namespace karvel;

TEST(BuildTinStatus, ToldWhenTheGridIsTooLargeToLayOut) {
  ScriptedPrompts prompts;
  MainWindow window(&prompts);
  window.language = kLanguageEn;
  window.model.survey_scale = QStringLiteral("5");
  window.model.points = {window.model.new_point(QStringLiteral("1"), 0.0, 0.0, 0.0),
                         window.model.new_point(QStringLiteral("2"), 1e6, 1e6, 0.0)};
  // The build command still succeeds here: only the grid is skipped.
  ASSERT_TRUE(window.execute_command(make_build_tin_command(window, {})));
  EXPECT_TRUE(
      window.statusBar_->currentMessage().startsWith(QStringLiteral("Coordinate grid not laid out: 1e+12 nodes")))
      << window.statusBar_->currentMessage().toStdString();
  // The grid holds a value, but an empty one, rather than no value at all.
  ASSERT_TRUE(window.model.grid_nodes);
  EXPECT_TRUE(window.model.grid_nodes->empty());
}
