# The model's job command lists: action lists, command records and their
# dependency programs.  The C++ in generated/ comes from data/jobcmds.txt
# through gen/jobcmds_gen.py and is checked in, so a build needs only the
# compiler; a test checks that it is current.

add_library(model_jobcmds STATIC generated/jobcmds.cpp)
set_target_properties(model_jobcmds PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(model_jobcmds PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The record formats belong to the PCL core (pclcore/actions), which reads
# the lists; the settings tables bind every setting name.
target_link_libraries(model_jobcmds PUBLIC pcl_action_format model_settings)

ov_add_test(model_jobcmds_test LABEL model
  SOURCES tests/jobcmds_test.cpp
  LIBS model_jobcmds model_settings pcl_actions)

ov_add_generated_check(model_jobcmds LABEL model
  GENERATOR gen/jobcmds_gen.py OUTPUT generated
  CHECKS tests/jobcmds_gen_test.py)
