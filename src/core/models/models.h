#pragma once
// The plain model package: Point3D, PointCollection, ProjectSettings and Project.
#include "core/models/point_cloud.h"
#include "core/models/project.h"
