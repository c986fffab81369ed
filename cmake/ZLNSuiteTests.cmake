# Run by CTest when it reads the tests of a folder: registers one CTest test per GoogleTest
# suite of one executable. A suite runs in one process, which keeps the cost of starting a
# sanitized executable per case out of the test run. The suites are listed again whenever the
# executable is newer than the last list.
#
# Set by the including file: ZLN_TEST_EXECUTABLE, ZLN_TEST_LIST (the generated list),
# ZLN_TEST_WORKDIR (where the tests run), ZLN_TEST_COSTS (tests/TestCosts.cmake: the suites that
# take long get their COST, so that CTest starts them first), ZLN_TEST_LABELS (the labels of
# every suite, may be empty) and ZLN_TEST_INCLUDE (the including file: the list is made again
# when it changes, as when this script does).

if(NOT EXISTS "${ZLN_TEST_LIST}" OR "${ZLN_TEST_EXECUTABLE}" IS_NEWER_THAN "${ZLN_TEST_LIST}"
   OR "${ZLN_TEST_COSTS}" IS_NEWER_THAN "${ZLN_TEST_LIST}" OR "${ZLN_TEST_INCLUDE}" IS_NEWER_THAN "${ZLN_TEST_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${ZLN_TEST_LIST}")
  include("${ZLN_TEST_COSTS}")
  while(ZLN_TEST_COSTS_TABLE)
    list(POP_FRONT ZLN_TEST_COSTS_TABLE name seconds)
    set("zln_cost_${name}" ${seconds})
  endwhile()
  execute_process(COMMAND "${ZLN_TEST_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ZLN_TEST_WORKDIR}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 60)
  get_filename_component(program "${ZLN_TEST_EXECUTABLE}" NAME)
  set(content "")
  if(NOT result EQUAL 0)
    # Keep the failure visible as a failing test instead of silently running nothing.
    string(APPEND content "add_test([=[${program}.ListsItsTests]=] [==[${ZLN_TEST_EXECUTABLE}]==] --gtest_list_tests)\n")
  else()
    # Test lines are indented; suite lines start in the first column and end in ".", possibly
    # followed by a comment naming a type parameter.
    # Only suite names are taken from the listing, but the parameter values printed after the
    # test names are arbitrary text: a bracket or backslash in them would join the following lines
    # into one list element (CMake does not split a list inside brackets, and a backslash escapes
    # the separator), and every suite listed after it would silently go unregistered.
    string(REPLACE ";" "," listing "${listing}")
    string(REPLACE "[" "(" listing "${listing}")
    string(REPLACE "]" ")" listing "${listing}")
    string(REPLACE "\\" "/" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ \t#][^ \t]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        set(cost "")
        if(DEFINED "zln_cost_${suite}")
          set(cost " COST ${zln_cost_${suite}}")
        endif()
        if(ZLN_TEST_LABELS)
          string(APPEND cost " LABELS [==[${ZLN_TEST_LABELS}]==]")
        endif()
        string(APPEND content
          "add_test([=[${suite}]=] [==[${ZLN_TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${ZLN_TEST_WORKDIR}]==]${cost})\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${ZLN_TEST_LIST}" "${content}")
endif()
include("${ZLN_TEST_LIST}")
