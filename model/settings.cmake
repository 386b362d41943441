# Settings-block fields, settings ids and default images.  The C++ in
# generated/ comes from data/ through gen/gen_settings.py and is checked
# in, so a build needs only the compiler; a test checks that it is current.

add_library(model_settings STATIC
  settings.cpp
  generated/settings_data_gen.cpp)
set_target_properties(model_settings PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(model_settings PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/platform/include)
target_link_libraries(model_settings PUBLIC plat_base)

ov_add_test(model_settings_test LABEL model
  SOURCES tests/settings_test.cpp
  LIBS model_settings)

ov_add_generated_check(model_settings LABEL model
  GENERATOR gen/gen_settings.py OUTPUT generated)
