# Test framework and the Wine harness.
#
# Native tests run as they are. Windows test executables run under Wine:
# every such CTest entry needs the fixture "wine", whose set-up starts Xvfb
# and a persistent wineserver for this build tree's own WINEPREFIX
# (<build>/wine/prefix) and whose clean-up stops both again, so that
# `ctest --preset win32` is self-contained and leaves no process behind.

include(CTest)
include(VardeckFuzzing)

if(NOT BUILD_TESTING)
  return()
endif()

# Native builds link Debian's prebuilt GoogleTest (libgtest-dev,
# libgmock-dev): compiling it here, under the sanitizers, took minutes of
# every clean build. The sanitizers need no instrumented copy of it: its own
# code is not under test. The Windows builds have no prebuilt one for their
# compilers and build it from Debian's sources (googletest).
if(CMAKE_CROSSCOMPILING)
  set(VARDECK_SYSTEM_GTEST_DEFAULT OFF)
else()
  set(VARDECK_SYSTEM_GTEST_DEFAULT ON)
endif()
option(VARDECK_SYSTEM_GTEST "Link the system's prebuilt GoogleTest" ${VARDECK_SYSTEM_GTEST_DEFAULT})
if(VARDECK_SYSTEM_GTEST)
  find_package(GTest CONFIG REQUIRED)
else()
  set(VARDECK_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VARDECK_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endif()

set(VARDECK_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(VARDECK_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${VARDECK_WINE_DIR})

# vardeck_wine_test_guard(<out-var> <timeout>): the command prefix under
# which a Windows CTest entry with the given TIMEOUT runs
# (scripts/wine-test.sh): the entry is ended a little before CTest would end
# it, and every Windows process it started and left behind is ended then, so
# that a test that hangs or fails leaves no window or process for the next.
function(vardeck_wine_test_guard out timeout)
  math(EXPR margin "${timeout} / 10")
  if(margin LESS 10)
    set(margin 10)
  endif()
  math(EXPR limit "${timeout} - ${margin}")
  set(${out} bash ${PROJECT_SOURCE_DIR}/scripts/wine-test.sh ${limit} PARENT_SCOPE)
endfunction()

if(WIN32)
  add_test(NAME wine_harness_start
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-harness.sh start ${VARDECK_WINE_DIR})
  # The first start of a build tree makes its Wine prefix (wineboot -i),
  # which takes about a minute; later ones take seconds.
  set_tests_properties(wine_harness_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine_harness_stop
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-harness.sh stop ${VARDECK_WINE_DIR})
  set_tests_properties(wine_harness_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endif()

# vardeck_add_test(<name> SOURCES <src>... [LIBS <lib>...] [NATIVE_ONLY] [WINDOWS_ONLY]
#                  [ARGS <arg>...] [ENV <VAR=value>...] [TIMEOUT <s>])
# One executable per test group with GoogleTest's main; one CTest entry per
# executable (under Wine one Wine process runs the whole group). Every test
# links the shared test helpers (tests/support: ScopedTempFolder).
function(vardeck_add_test name)
  cmake_parse_arguments(T "NATIVE_ONLY;WINDOWS_ONLY" "TIMEOUT" "SOURCES;LIBS;ARGS;ENV" ${ARGN})
  if(T_NATIVE_ONLY AND WIN32)
    return()
  endif()
  if(T_WINDOWS_ONLY AND NOT WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  vardeck_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vardeck_test_support GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    vardeck_wine_test_guard(guard ${T_TIMEOUT})
    add_test(NAME ${name} COMMAND ${guard} ${VARDECK_WINE_RUN} $<TARGET_FILE:${name}> ${T_ARGS})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# vardeck_add_wine_script_test(<name> COMMAND <cmd>... [TIMEOUT <s>] [SMALL_DRIVE <size>])
# A test driven from the host (a shell or Python script) that starts Windows
# programs itself through scripts/wine-run.sh (under the guard of
# scripts/wine-test.sh, as every Windows entry); it gets VARDECK_WINE_DIR,
# VARDECK_BINARY_DIR and VARDECK_SOURCE_DIR in its environment.
# SMALL_DRIVE runs the command through tests/support/small-drive.sh, which
# gives it a drive of <size> (a tmpfs: 1m, 8m, ...) as SMALL_DRIVE_DIR and
# SMALL_DRIVE_ROOT; that needs root, and without it the test is reported as
# skipped (exit code 77).
function(vardeck_add_wine_script_test name)
  cmake_parse_arguments(T "" "TIMEOUT;SMALL_DRIVE" "COMMAND" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(T_SMALL_DRIVE)
    set(T_COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/small-drive.sh ${T_SMALL_DRIVE}
        ${T_COMMAND})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  vardeck_wine_test_guard(guard ${T_TIMEOUT})
  add_test(NAME ${name} COMMAND ${guard} ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VARDECK_WINE_DIR=${VARDECK_WINE_DIR};VARDECK_BINARY_DIR=${CMAKE_BINARY_DIR};VARDECK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_SMALL_DRIVE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
