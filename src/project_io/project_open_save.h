#pragma once
// The model-side steps of Save and Open that sit around the file itself:
// the contours Save generates when a TIN has none, and the reading of a
// project into a model of its own that is installed only once it is whole.
#include <QString>
#include <memory>

#include "core/plan_model.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"

namespace karvel {

// When the model has a TIN and no contours, generates them at the contour
// interval and sets the index flags; returns whether it did. The contours
// stay in the model whatever the save then does.
bool generate_missing_contours(PlanModel& model);

struct OpenedProject {
  std::unique_ptr<PlanModel> model;
  ViewSettings view{};
};

// Reads the project file at `path` into a new model. The reading starts from
// the boundaries, TIN and contours of `current`, which a file without any
// of them keeps. Throws like read_project_file; `current` is not changed.
OpenedProject read_project_for_open(const QString& path, const PlanModel& current, const ReadObserver& observer = {});

// Installs an opened project into `target`: the project's name, folder and
// parameters and every list the file fills. The undo stacks, the locked
// edges and the boundary mirrors stay as they are. The points of `opened`
// move over with their addresses unchanged.
void install_opened_project(PlanModel& target, PlanModel& opened);

}  // namespace karvel
