# Build helpers shared by every folder.

find_program(OV_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)

# Compiles an .rc script into a .res file and embeds it in the target's
# `.tvrsrc` ELF section, where the platform's resource functions find it.
# Extra arguments are include folders for the script; DEPENDS names files
# (generated binaries, bitmaps) the script pulls in.
function(ov_add_resources target rcfile)
  cmake_parse_arguments(R "" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(rc ${rcfile} ABSOLUTE)
  get_filename_component(base ${rcfile} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}.res)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}_rsrc.S)
  set(incs -I ${CMAKE_CURRENT_SOURCE_DIR} -I ${CMAKE_CURRENT_BINARY_DIR}
           -I ${CMAKE_SOURCE_DIR}/platform/include)
  foreach(d ${R_INCLUDES})
    list(APPEND incs -I ${d})
  endforeach()
  add_custom_command(OUTPUT ${res}
    COMMAND ${OV_WINDRES} --preprocessor=cpp -c 65001 ${incs}
            -O res -i ${rc} -o ${res}
    DEPENDS ${rc} ${R_DEPENDS}
    IMPLICIT_DEPENDS C ${rc}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Compiling resources ${base}.rc"
    VERBATIM)
  file(WRITE ${asm}
    "    .section .tvrsrc,\"a\",@progbits\n"
    "    .balign 16\n"
    "    .incbin \"${res}\"\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${res})
  target_sources(${target} PRIVATE ${asm})
endfunction()

# A deliverable of the printer package: a shared object (or, with
# PROGRAM, an executable) under the exact file name the module table
# uses, placed in the driver folder.  Only symbols marked for export
# are visible to the loader.
function(ov_add_deliverable target)
  cmake_parse_arguments(D "PROGRAM" "FILE;RC" "SOURCES;LIBS;RC_DEPENDS" ${ARGN})
  if(D_PROGRAM)
    add_executable(${target} ${D_SOURCES})
  else()
    add_library(${target} SHARED ${D_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "" NO_SONAME ON)
  endif()
  get_filename_component(stem ${D_FILE} NAME_WE)
  get_filename_component(ext ${D_FILE} LAST_EXT)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${stem} SUFFIX ${ext}
    LIBRARY_OUTPUT_DIRECTORY ${OV_DRIVER_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${OV_DRIVER_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${D_LIBS})
  if(D_RC)
    ov_add_resources(${target} ${D_RC} DEPENDS ${D_RC_DEPENDS})
  endif()
endfunction()

# A static library linked into modules: position-independent, with its
# symbols hidden inside each module that links it.
function(ov_add_module_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A GoogleTest program labelled with its folder's subsystem.  Tests run
# with a fresh state root of their own (the fixtures make one per test).
function(ov_add_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # The folders are found at run time (cmake/ov_test_paths.h), so that no
  # absolute path of this clone is compiled in.
  file(RELATIVE_PATH driver_rel ${CMAKE_BINARY_DIR} ${OV_DRIVER_DIR})
  file(RELATIVE_PATH binary_rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  file(RELATIVE_PATH source_rel ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ov_test_paths.h>")
  target_compile_definitions(${name} PRIVATE
    "OV_DRIVER_DIR=ov_test_paths::Build(\"${driver_rel}\")"
    "OV_TEST_BINARY_DIR=ov_test_paths::Build(\"${binary_rel}\")"
    "OV_SOURCE_DIR=ov_test_paths::Build(\"${source_rel}\")")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Tests that the checked-in output of a source-tree generator is current:
# `<name>_generated_current` runs GENERATOR (a Python script, relative to
# the calling folder) with --check against the folder OUTPUT, and CHECKS
# (a Python test script of the generator's own refusals) runs as
# `<name>_generator_checks`.  Without python3 both are skipped, as a build
# needs only the compiler.
function(ov_add_generated_check name)
  cmake_parse_arguments(G "" "LABEL;GENERATOR;OUTPUT;CHECKS" "" ${ARGN})
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "python3 not found: the ${name} generator checks are skipped")
    return()
  endif()
  add_test(NAME ${name}_generated_current
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${G_GENERATOR}
            --check ${CMAKE_CURRENT_SOURCE_DIR}/${G_OUTPUT})
  set_tests_properties(${name}_generated_current PROPERTIES LABELS ${G_LABEL})
  if(G_CHECKS)
    add_test(NAME ${name}_generator_checks
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${G_CHECKS})
    set_tests_properties(${name}_generator_checks PROPERTIES LABELS ${G_LABEL})
  endif()
endfunction()
