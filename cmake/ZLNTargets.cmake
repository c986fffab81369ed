# Helpers that keep every subsystem's CMakeLists.txt short.
#
# zln_add_library(NAME SUBSYSTEM n DIRS dir... [DEPS target...])
#   A static library made of every .cpp file in the named folders (relative to the
#   calling CMakeLists.txt). New source files are picked up when the build runs. The headers of
#   those folders belong to it too. SUBSYSTEM is the number of the subsystem the library
#   belongs to, for the architecture documents and the layering check.
#   Its sources are compiled in batches of a few files (see ZLN_SOURCE_BATCH_SIZE): each batch is
#   one unit that #includes its .cpp files one after the other. So a source file must not:
#     - give a file-local name (anything in an anonymous namespace or `static` at namespace
#       scope: helpers, constants, types, registration objects, using-declarations and aliases)
#       that another source of the library also gives file-local, or that the library's headers
#       declare: name it after the file (`kNotationBlockRecords`, not `kBlockRecords`);
#     - leave a macro defined (#undef it at the end) or put `using namespace` at file scope;
#     - rely on being compiled first or alone (its own static objects are constructed in the
#       order of its batch; across batches the order was never fixed anyway).
#   A file that cannot keep to this (a grammar file naming its language L, as they all do) is
#   compiled alone: set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
#   beside the library, with the reason. Files with compile options of their own are compiled
#   alone without being marked. A new file only joins one batch, so a clash can only be between
#   it and a file of that batch; the compiler's error names both.
#
# zln_add_test(NAME DIRS dir... DEPS target...)
#   One GoogleTest executable, each of its suites registered with CTest as one test.
#   Its sources are compiled in batches (see ZLN_TEST_BATCH_SIZE), so the file-local names of
#   its test files (anonymous-namespace helpers, using-declarations, macros) must not clash.

# Most of a test file's compile time goes on parsing the standard library and GoogleTest headers
# again; compiling the sources of a test executable in batches parses them once per batch.
# 0 compiles each test file on its own (to find out which file a batch's error comes from).
set(ZLN_TEST_BATCH_SIZE 8 CACHE STRING "Test sources compiled together in one unit (0: one by one)")
# The same holds for the libraries and programs. Their sources are put in batches by a hash of
# their names (see zln_compile_in_hashed_batches), so that a new source file only joins one
# batch and never brings two older files together.
set(ZLN_SOURCE_BATCH_SIZE 8 CACHE STRING "Most library and program sources compiled together in one unit (0: one by one)")

# The standard library headers most sources include are compiled once, here, and every library and
# fuzz target starts its units from that: a third of a small unit's compile time went on parsing
# them again. (A unit whose flags do not fit, which the compiler warns of, reads the headers
# themselves.) Off by default under a compiler launcher, as the test executables' headers are,
# and in the libFuzzer build, whose compiler refuses a precompiled header made with other flags.
if(CMAKE_CXX_COMPILER_LAUNCHER OR ZLN_FUZZ_ENGINE)
  set(zln_precompile_default OFF)
else()
  set(zln_precompile_default ON)
endif()
option(ZLN_PRECOMPILED_HEADERS "Compile the common standard headers once for every library and fuzz target"
       ${zln_precompile_default})
if(ZLN_PRECOMPILED_HEADERS)
  file(WRITE ${PROJECT_BINARY_DIR}/ZLNCommonHeaders.cpp "// The common standard headers, precompiled for the libraries.\n")
  add_library(ZLNCommonHeaders OBJECT ${PROJECT_BINARY_DIR}/ZLNCommonHeaders.cpp)
  target_precompile_headers(ZLNCommonHeaders PRIVATE
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <exception> <functional> <limits>
    <map> <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <system_error> <utility>
    <variant> <vector>)
endif()

# Starts the units of `target` from the common precompiled headers, where they are built.
function(zln_use_common_headers target)
  if(TARGET ZLNCommonHeaders)
    target_precompile_headers(${target} REUSE_FROM ZLNCommonHeaders)
  endif()
endfunction()

# Sequential batches of `size` sources (0: one by one), in the order of the target's sources.
function(zln_compile_in_batches target size)
  if(size GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# Batches chosen by a hash of each source's path: the batch count is the smallest power of two
# that keeps the batches at `size` sources or fewer on average, and a source goes to the batch
# its hash names. Adding a source puts it in one batch beside the sources there; when the count
# of batches doubles, each batch splits in two. Either way no two older sources come together, so
# a name clash can only ever show up in the new file. (Removing sources may halve the count and
# merge batches.) Sources with compile options of their own or SKIP_UNITY_BUILD_INCLUSION are
# compiled alone. 0: every source alone.
function(zln_compile_in_hashed_batches target size)
  if(NOT size GREATER 0)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  set(batches 1)
  while(batches LESS count)
    math(EXPR capacity "${batches} * ${size}")
    if(capacity GREATER_EQUAL count)
      break()
    endif()
    math(EXPR batches "${batches} * 2")
  endwhile()
  foreach(source IN LISTS sources)
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${source})
    string(MD5 hash "${name}")
    string(SUBSTRING ${hash} 0 7 hash)
    math(EXPR batch "0x${hash} % ${batches}")
    set_property(SOURCE ${source} PROPERTY UNITY_GROUP "b${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # g++ takes the .cpp files a batch includes for headers, and warns of a class defined there with
  # a member of a file-local type, as it would of one in a header; in a .cpp file that is fine.
  # (The test executables, which keep the warning, still check the headers they include.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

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
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_SUBSYSTEM)
    message(FATAL_ERROR "zln_add_library(${name}): SUBSYSTEM is missing")
  endif()
  zln_glob_sources(sources ${ARG_DIRS})
  if(NOT sources)
    # A library whose folder has no sources yet: it only passes its dependencies on.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    zln_compile_in_hashed_batches(${name} ${ZLN_SOURCE_BATCH_SIZE})
    zln_use_common_headers(${name})
  endif()
  zln_set_target_folders(${name} ${ARG_SUBSYSTEM} ${ARG_DIRS})
endfunction()

# Records which folders' headers belong to a library and which subsystem it is part of.
function(zln_set_target_folders name subsystem)
  set(dirs)
  foreach(dir IN LISTS ARGN)
    get_filename_component(absolute ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ABSOLUTE)
    list(APPEND dirs ${absolute})
  endforeach()
  set_target_properties(${name} PROPERTIES ZLN_SUBSYSTEM ${subsystem} ZLN_DIRS "${dirs}")
endfunction()

# Writes build/.../zln-targets.tsv: one line per target of the project (libraries, programs,
# tests, fuzz targets, benchmarks) with its type, subsystem, header folders, sources and direct
# link dependencies, paths relative to the project root. scripts/check-layering.py and
# scripts/architecture.sh read it; it is taken from CMake's own view of the targets, so it
# cannot drift from the build.
function(zln_write_target_manifest)
  set(lines "")
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(subsystem ${target} ZLN_SUBSYSTEM)
      get_target_property(dirs ${target} ZLN_DIRS)
      get_target_property(sources ${target} SOURCES)
      set(links)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} LINK_LIBRARIES)
      endif()
      get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
      foreach(var subsystem dirs sources links interface_links)
        if(NOT ${var})
          set(${var} "")
        endif()
      endforeach()
      set(relative_sources)
      foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE ${source})
          set(source ${dir}/${source})
        endif()
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
        list(APPEND relative_sources ${source})
      endforeach()
      set(relative_dirs)
      foreach(folder IN LISTS dirs)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
        if(folder STREQUAL "")
          set(folder ".")
        endif()
        list(APPEND relative_dirs ${folder})
      endforeach()
      file(RELATIVE_PATH source_dir ${PROJECT_SOURCE_DIR} ${dir})
      list(APPEND links ${interface_links})
      list(REMOVE_DUPLICATES links)
      list(JOIN relative_dirs "|" dirs_text)
      list(JOIN relative_sources "|" sources_text)
      list(JOIN links "|" links_text)
      string(APPEND lines "${target}\t${type}\t${subsystem}\t${source_dir}\t${dirs_text}\t${sources_text}\t${links_text}\n")
    endforeach()
  endwhile()
  file(WRITE ${PROJECT_BINARY_DIR}/zln-targets.tsv "${lines}")
endfunction()

# zln_add_test(name DIRS folders... DEPS targets... [LABELS labels...])
#   A test program of the folders' sources, one CTest test per GoogleTest suite, each with the
#   labels given ("life" for the programs that run the whole agent).
function(zln_add_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;LABELS" ${ARGN})
  zln_glob_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()  # a suite whose folder has no tests yet
  endif()
  add_executable(${name} ${sources})
  zln_compile_in_batches(${name} ${ZLN_TEST_BATCH_SIZE})
  if(TARGET ZLNTestHeaders)
    target_precompile_headers(${name} REUSE_FROM ZLNTestHeaders)
  endif()
  # ZLNProjectRoot: the suites' shared helpers are included as "tests/...".
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ZLNProjectRoot GTest::gtest GTest::gtest_main GTest::gmock)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(ZLN_TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(ZLN_TEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(ZLN_TEST_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZLN_TEST_COSTS [==[${PROJECT_SOURCE_DIR}/tests/TestCosts.cmake]==])
set(ZLN_TEST_LABELS [==[${ARG_LABELS}]==])
set(ZLN_TEST_INCLUDE [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/ZLNSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# zln_apply_test_costs()
#   Gives the tests of the calling folder that tests/TestCosts.cmake names their COST, so that
#   CTest starts them first. (The suites of zln_add_test get theirs when CTest lists them.)
function(zln_apply_test_costs)
  include(${PROJECT_SOURCE_DIR}/tests/TestCosts.cmake)
  while(ZLN_TEST_COSTS_TABLE)
    list(POP_FRONT ZLN_TEST_COSTS_TABLE name seconds)
    if(TEST "${name}")
      set_tests_properties("${name}" PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()

# zln_agent_bundle(TARGET)
#   Builds the agent program TARGET in the agent's bundle layout beside its CMakeLists.txt's
#   build folder ("ZLNAgent.app/Contents/MacOS/<program>") with the bundle description
#   ("Contents/Info.plist", "Contents/version.plist") written from the agent's version in
#   Client/Settings/Storage/AgentVersion.h, the one line that names it.
function(zln_agent_bundle target)
  file(STRINGS ${PROJECT_SOURCE_DIR}/Client/Settings/Storage/AgentVersion.h version_line REGEX "kAgentClientVersion\\[\\] = \"")
  string(REGEX REPLACE ".*= \"([0-9.]+)\".*" "\\1" ZLN_AGENT_VERSION "${version_line}")
  if(NOT ZLN_AGENT_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "Client/Storage/AgentVersion.h names no agent version")
  endif()
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/ZLNAgent.app)
  set(templates ${PROJECT_SOURCE_DIR}/Client/Daemon/Program)
  configure_file(${templates}/Info.plist.in ${bundle}/Contents/Info.plist @ONLY)
  configure_file(${templates}/version.plist.in ${bundle}/Contents/version.plist @ONLY)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS)
endfunction()

# zln_find_webkit()
#   The web view's library as the imported target PkgConfig::WEBKIT2GTK, made once for the whole
#   build, without the "--export-dynamic" its package description asks for (for a toolkit that
#   connects handlers by name, which this project never does): the programs export no more than
#   the libraries they load bind to.
function(zln_find_webkit)
  if(TARGET PkgConfig::WEBKIT2GTK)
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
  get_target_property(options PkgConfig::WEBKIT2GTK INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic" "-rdynamic")
    set_target_properties(PkgConfig::WEBKIT2GTK PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endfunction()
