# Third-party geometry libraries, found once for the whole project and linked
# to the engine libraries that call them.
find_library(QHULL_R_LIB qhull_r)
find_path(QHULL_INCLUDE_DIR libqhull_r/libqhull_r.h)
if(QHULL_R_LIB AND QHULL_INCLUDE_DIR)
  target_include_directories(engine_surface PUBLIC ${QHULL_INCLUDE_DIR})
  target_link_libraries(engine_surface PUBLIC ${QHULL_R_LIB})
endif()

# The GEOS wrapper's header includes the C API, so whoever sees the wrapper
# links GEOS too.
pkg_check_modules(GEOS IMPORTED_TARGET geos)
if(NOT GEOS_FOUND)
  find_library(GEOS_C_LIB geos_c REQUIRED)
  target_link_libraries(engine_geometry PUBLIC ${GEOS_C_LIB})
else()
  target_link_libraries(engine_geometry PUBLIC PkgConfig::GEOS)
endif()

# Clipper cuts the plan DXF's stone pattern; without it that falls back on its own routine.
find_library(POLYCLIPPING_LIB polyclipping)
find_path(POLYCLIPPING_INCLUDE_DIR polyclipping/clipper.hpp)
if(POLYCLIPPING_LIB AND POLYCLIPPING_INCLUDE_DIR)
  target_include_directories(engine_plan_export PRIVATE ${POLYCLIPPING_INCLUDE_DIR})
  target_compile_definitions(engine_plan_export PRIVATE KARVEL_HAVE_CLIPPER=1)
  target_link_libraries(engine_plan_export PUBLIC ${POLYCLIPPING_LIB})
endif()

find_package(CGAL QUIET)
if(CGAL_FOUND)
  target_link_libraries(engine_contouring PUBLIC CGAL::CGAL)
  target_link_libraries(engine_surface PUBLIC CGAL::CGAL)
endif()
