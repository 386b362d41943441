# The model library: the model tables and the code that reads them,
# compiled into both halves.  What differs between the halves comes in
# through the environment of model_env.h.

add_library(model STATIC
  model_tables.cpp
  pcldata.cpp
  mcb.cpp
  convert.cpp
  merge.cpp
  hold.cpp
  paper.cpp
  printerdata.cpp
  userpaper.cpp)
set_target_properties(model PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(model PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(model PUBLIC model_settings model_jfdata model_jobcmds model_uitables plat_store plat_base)

# The printer interface library's environment (user mode): the spooler's
# printer data, the UI core's evaluator.  The graphics library brings its
# own.
add_library(model_user STATIC env_user.cpp)
set_target_properties(model_user PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(model_user PUBLIC model plat_spooler plat_store)

# ---------------------------------------------------------------------------
# Tests.  The fixture modules stand in for the UI core, the language
# library and an add-on; each folder below fixtures/ is one driver folder.

set(MODEL_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/fixtures)

function(model_fixture target file folder)
  add_library(${target} SHARED ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  set_target_properties(${target} PROPERTIES
    PREFIX "" NO_SONAME ON OUTPUT_NAME ${stem} SUFFIX .DLL
    LIBRARY_OUTPUT_DIRECTORY ${MODEL_FIXTURES}/${folder}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE plat_base)
endfunction()

# Copies a fixture module into further folders.
function(model_fixture_copy target)
  foreach(folder ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${MODEL_FIXTURES}/${folder}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${MODEL_FIXTURES}/${folder}/
      VERBATIM)
  endforeach()
endfunction()

model_fixture(model_fixture_uicore R38eNC.DLL wm tests/fixtures/fixture_uicore.cpp)
model_fixture_copy(model_fixture_uicore areas bare)
model_fixture(model_fixture_lang R38eNL.DLL wm tests/fixtures/fixture_lang.cpp)
ov_add_resources(model_fixture_lang tests/fixtures/fixture_lang.rc)
model_fixture_copy(model_fixture_lang areas bare noui)
model_fixture(model_fixture_addon R38eNWU.DLL wm tests/fixtures/fixture_addon.cpp)
target_compile_definitions(model_fixture_addon PRIVATE
  FIXTURE_AREA_DM=24 FIXTURE_AREA_PS=0 FIXTURE_AREA_SS=0)
model_fixture_copy(model_fixture_addon noui)
model_fixture(model_fixture_addon_areas R38eNWU.DLL areas tests/fixtures/fixture_addon.cpp)
target_compile_definitions(model_fixture_addon_areas PRIVATE
  FIXTURE_AREA_DM=24 FIXTURE_AREA_PS=16 FIXTURE_AREA_SS=8)

set(MODEL_FIXTURE_TARGETS model_fixture_uicore model_fixture_lang
    model_fixture_addon model_fixture_addon_areas)

ov_add_test(model_tables_test LABEL model
  SOURCES tests/model_tables_test.cpp
  LIBS model)
ov_add_test(model_mcb_test LABEL model
  SOURCES tests/mcb_test.cpp
  LIBS model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
ov_add_test(model_convert_test LABEL model
  SOURCES tests/convert_test.cpp
  LIBS model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
ov_add_test(model_paper_test LABEL model
  SOURCES tests/paper_test.cpp
  LIBS model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
ov_add_test(model_merge_test LABEL model
  SOURCES tests/merge_test.cpp
  LIBS model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
ov_add_test(model_printerdata_test LABEL model
  SOURCES tests/printerdata_test.cpp
  LIBS ov910_toolkit model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
ov_add_test(model_userpaper_test LABEL model
  SOURCES tests/userpaper_test.cpp
  LIBS ov910_toolkit model_user
  DEPENDS ${MODEL_FIXTURE_TARGETS})
