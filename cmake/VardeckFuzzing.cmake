# libFuzzer targets, built with the tree and given a short, repeatable run by
# the test suite.
#
# vardeck_add_fuzzer(<name> SOURCES <src>... SEEDS <folder> RUNS <n> MAX_LEN <n>
#                    [LINK <flag>...] [OPTIONS <libFuzzer option>...] [TIMEOUT <s>])
#   compiles the sources (paths relative to the current source folder, or
#   absolute) with clang++ into the executable <name> in the current build
#   folder, under libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
#   with warnings as errors, at build time (target <name>_target, part of
#   ALL). Headers are tracked through clang's dependency file. LINK adds
#   linker arguments (-lz).
#   The CTest entry <name> runs it for RUNS inputs from the fixed seed 1,
#   inputs at most MAX_LEN bytes, starting from the seed corpus SEEDS (read
#   only: new inputs go to <name>_corpus in the build folder, emptied before
#   every run, so each run tries the same inputs), with the OPTIONS added; a
#   failing input is left as <name>-crash-* (or -leak-, -timeout-) in the
#   build folder. docs/fuzzing.md has the commands for long runs.
#
# libFuzzer needs clang, so the compiler is clang++ whatever compiler builds
# the rest of the tree; Windows builds have no fuzz targets.

include_guard(GLOBAL)

function(vardeck_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;RUNS;MAX_LEN;TIMEOUT" "SOURCES;LINK;OPTIONS" ${ARGN})
  if(WIN32)
    return()
  endif()
  if(NOT F_SOURCES OR NOT F_SEEDS OR NOT F_RUNS OR NOT F_MAX_LEN)
    message(FATAL_ERROR "vardeck_add_fuzzer(${name}): SOURCES, SEEDS, RUNS and MAX_LEN are required")
  endif()
  find_program(VARDECK_CLANGXX NAMES clang++ clang++-14)
  if(NOT VARDECK_CLANGXX)
    message(STATUS "clang++ not found: the fuzz target ${name} is not built")
    return()
  endif()
  if(NOT F_TIMEOUT)
    set(F_TIMEOUT 120)
  endif()

  set(sources "")
  foreach(source IN LISTS F_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE OUTPUT_VARIABLE absolute)
    list(APPEND sources ${absolute})
  endforeach()
  cmake_path(ABSOLUTE_PATH F_SEEDS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE seeds)

  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${VARDECK_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${PROJECT_SOURCE_DIR} -MD -MF ${fuzzer}.d ${sources} ${F_LINK} -o ${fuzzer}
    DEPENDS ${sources}
    DEPFILE ${fuzzer}.d
    COMMENT "Building the fuzz target ${name} with clang"
    VERBATIM)
  add_custom_target(${name}_target ALL DEPENDS ${fuzzer})

  add_test(NAME ${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run-fuzzer.sh ${fuzzer}
            ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus ${seeds}
            -runs=${F_RUNS} -seed=1 -max_len=${F_MAX_LEN} ${F_OPTIONS}
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${F_TIMEOUT})
endfunction()
