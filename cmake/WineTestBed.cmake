# Every test is a Windows program run under Wine, in a prefix of this build tree.
set(QUORLIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-exec ${QUORLIN_WINEPREFIX})

# What Wine prints when a program crashes or calls a stub: never a pass.
set(QUORLIN_WINE_FAIL_REGEX "wine: Unhandled|unimplemented function")

include(GoogleTest)

# The server is started before the tests and stopped after them (fixture "wine").
# quorlin_add_testbed_fixture([target...]): DLL targets that stand in for libraries of the system
# folder are put into the prefix's system32 at the start (see scripts/wine-server).
function(quorlin_add_testbed_fixture)
  set(system_dlls)
  foreach(target ${ARGN})
    list(APPEND system_dlls $<TARGET_FILE:${target}>)
  endforeach()
  add_test(NAME testbed.wine_start
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server start ${QUORLIN_WINEPREFIX} ${system_dlls})
  set_tests_properties(testbed.wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME testbed.wine_stop
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server stop ${QUORLIN_WINEPREFIX})
  set_tests_properties(testbed.wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# quorlin_add_gtest(target [LOCKS name...] [PROPERTIES ...]): one CTest test per GoogleTest case.
# LOCKS holds the cases' resource locks: a list value does not survive the discovery's
# PROPERTIES (it would become one lock and a stray property name), so the locks are set by a
# script of their own that CTest runs after the discovery, on the names it found.
function(quorlin_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LOCKS;PROPERTIES" ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    PROPERTIES FIXTURES_REQUIRED wine
               FAIL_REGULAR_EXPRESSION "${QUORLIN_WINE_FAIL_REGEX}"
               TIMEOUT 120
               ${ARG_PROPERTIES})
  if(ARG_LOCKS)
    set(locks_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
    file(WRITE ${locks_file}
      "foreach(name IN LISTS ${target}_TESTS)\n"
      "  set_tests_properties(\"\${name}\" PROPERTIES RESOURCE_LOCK \"${ARG_LOCKS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks_file})
  endif()
endfunction()

# quorlin_add_program_test(name target [ARGS ...] [PROPERTIES ...]): a plain program as one test.
function(quorlin_add_program_test name target)
  cmake_parse_arguments(ARG "" "" "ARGS;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${ARG_ARGS}
           WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                       FAIL_REGULAR_EXPRESSION "${QUORLIN_WINE_FAIL_REGEX}" TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()
