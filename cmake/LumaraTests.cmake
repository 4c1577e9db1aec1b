# How the unit-test programs are built and run. Test sources are more than half of the code that is
# compiled; most of their cost is emitting the same GoogleTest, GoogleMock and standard-library template
# code again in every file.

set(LUMARA_TEST_SHARDS 4 CACHE STRING "ctest entries each unit-test program is split into")
option(LUMARA_TEST_UNITY "Compile the test sources of each folder together (one-off builds such as CI)" OFF)
# Sixteen to a group: groups of eight took a tenth more CPU time to compile (1,073 CPU-seconds against 966).
set(LUMARA_TEST_UNITY_FILES 16 CACHE STRING "at most this many test sources in one combined translation unit")

# Test code itself is not optimised: the code under test keeps the build's optimisation. One-off builds
# (scripts/test.sh, so CI) compile the test sources of each folder together in groups, so the common
# headers are parsed and their templates emitted once per group: about a third of the CPU time. Groups
# never span folders, so a file added to one folder never regroups another; within a folder, the names a
# test file defines at file scope (anonymous namespaces included) must differ from its neighbours'.
function(lumara_fast_test_build target test_sources)
  if(LUMARA_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${LUMARA_TEST_CODE_FLAGS})
  endif()
  if(NOT LUMARA_TEST_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(src IN LISTS test_sources)
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${dir}" dir)
    if(NOT DEFINED files_in_${dir})
      set(files_in_${dir} 0)
    endif()
    math(EXPR group_index "${files_in_${dir}} / ${LUMARA_TEST_UNITY_FILES}")
    math(EXPR files_in_${dir} "${files_in_${dir}} + 1")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${dir}_${group_index})
  endforeach()
endfunction()

# Every test is registered through lumara_add_test, which gives it a time-out: a test program that hangs then
# fails after this long instead of holding the run up for ever. The limit is generous for a loaded two-core
# machine: the slowest shard takes some 75 s on fifteen cores running sixteen programs at once.
set(LUMARA_TEST_TIMEOUT_SECONDS 900 CACHE STRING "seconds after which ctest ends a test program as failed")

#   lumara_add_test(NAME <name> COMMAND <command>... [any other add_test argument])
function(lumara_add_test)
  cmake_parse_arguments(T "" "NAME" "" ${ARGN})
  add_test(NAME ${T_NAME} ${T_UNPARSED_ARGUMENTS})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${LUMARA_TEST_TIMEOUT_SECONDS})
endfunction()

# A test program runs in a few ctest entries, each a GoogleTest shard: one sanitized process start per
# shard rather than per test. A failing test is named in the shard's output.
function(lumara_add_sharded_test target)
  foreach(index RANGE 1 ${LUMARA_TEST_SHARDS})
    math(EXPR shard "${index} - 1")
    set(name ${target}:${index}/${LUMARA_TEST_SHARDS})
    lumara_add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "LUMARA_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${LUMARA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
