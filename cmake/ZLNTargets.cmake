# Helpers that keep every subsystem's CMakeLists.txt short.
#
# zln_add_library(NAME DIRS dir... [DEPS target...])
#   A static library made of every .cpp file in the named folders (relative to the
#   calling CMakeLists.txt). New source files are picked up when the build runs.
#
# zln_add_test(NAME DIRS dir... DEPS target...)
#   One GoogleTest executable, each of its suites registered with CTest as one test.
#   Its sources are compiled in batches (see ZLN_TEST_BATCH_SIZE), so the file-local names of
#   its test files (anonymous-namespace helpers, using-declarations, macros) must not clash.

# Most of a test file's compile time goes on parsing the standard library and GoogleTest headers
# again; compiling the sources of a test executable in batches parses them once per batch.
# 0 compiles each test file on its own (to find out which file a batch's error comes from).
set(ZLN_TEST_BATCH_SIZE 8 CACHE STRING "Test sources compiled together in one unit (0: one by one)")

# The .cpp files of the named folders, relative to the calling CMakeLists.txt.
function(zln_glob_sources out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(zln_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  zln_glob_sources(sources ${ARG_DIRS})
  if(NOT sources)
    # A library whose folder has no sources yet: it only passes its dependencies on.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

function(zln_add_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  zln_glob_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()  # a suite whose folder has no tests yet
  endif()
  add_executable(${name} ${sources})
  if(ZLN_TEST_BATCH_SIZE GREATER 0)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZLN_TEST_BATCH_SIZE})
  endif()
  # ZLNProjectRoot: the suites' shared helpers are included as "tests/...".
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ZLNProjectRoot GTest::gtest GTest::gtest_main GTest::gmock)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(ZLN_TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(ZLN_TEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(ZLN_TEST_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/ZLNSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
