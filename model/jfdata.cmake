# The printer's job-finishing data: records, maps, tables, dependency
# programs and the per-printer array that module row 8 carries.  The C++
# in generated/ comes from data/jfdata.txt through gen/jfdata_gen.py and is
# checked in, so a build needs only the compiler; a test checks that it is
# current.

add_library(model_jfdata STATIC generated/jfdata.cpp)
set_target_properties(model_jfdata PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(model_jfdata PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Programs use the evaluator's operator words; the record points at model
# action lists.
target_link_libraries(model_jfdata PUBLIC pcl_action_format model_settings)

ov_add_test(model_jfdata_test LABEL model
  SOURCES tests/jfdata_test.cpp
  LIBS model_jfdata pcl_actions)

ov_add_generated_check(model_jfdata LABEL model
  GENERATOR gen/jfdata_gen.py OUTPUT generated
  CHECKS tests/jfdata_gen_test.py)
