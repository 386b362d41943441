# The printer's property sheets: the tab list, the sub-dialogs, their
# controls, programs and help tables.  The C++ in generated/ comes from
# data/uitables.txt through gen/uitables_gen.py and is checked in, so a
# build needs only the compiler; a test checks that it is current.

add_library(model_uitables STATIC generated/uitables.cpp)
set_target_properties(model_uitables PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(model_uitables PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The records are the UI core's; programs use the evaluator's operator
# words; controls bind settings by name.
target_link_libraries(model_uitables PUBLIC uicore_api pcl_action_format model_settings)

ov_add_generated_check(model_uitables LABEL model
  GENERATOR gen/uitables_gen.py OUTPUT generated
  CHECKS tests/uitables_gen_test.py)
