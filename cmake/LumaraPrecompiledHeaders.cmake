# One-off builds (scripts/test.sh, so CI) parse the standard headers that most sources include, and the
# test frameworks' headers for test code, once per target from a precompiled header rather than once per
# source file: about a third less compile time for a typical source. Incremental builds leave it off, so a
# source that forgets an include still fails in the developer's own build.
option(LUMARA_PCH "Precompile the common headers of each target (one-off builds such as CI)" OFF)

# C++ headers only: some targets hold C sources too. ("$<ANGLE-R>" closes a header name inside a
# generator expression.)
set(LUMARA_COMMON_HEADERS "")
foreach(header algorithm atomic chrono cstdint cstring functional map memory mutex optional sstream stdexcept
               string string_view thread utility vector)
  list(APPEND LUMARA_COMMON_HEADERS "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
endforeach()
set(LUMARA_TEST_HEADERS ${LUMARA_COMMON_HEADERS}
  "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>" "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>")

# lumara_precompile_headers(<target> [TEST] [REUSE_FROM <target>])
# TEST adds the test frameworks' headers. REUSE_FROM takes the precompiled header of a target compiled with
# the same options (the driver's layers differ only in their include fences, which the header never uses).
function(lumara_precompile_headers target)
  cmake_parse_arguments(P "TEST" "REUSE_FROM" "" ${ARGN})
  if(NOT LUMARA_PCH)
    return()
  endif()
  if(P_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${P_REUSE_FROM})
  elseif(P_TEST)
    target_precompile_headers(${target} PRIVATE ${LUMARA_TEST_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${LUMARA_COMMON_HEADERS})
  endif()
endfunction()

# lumara_share_precompiled_headers(<target> <group> [TEST])
# The first target of a group precompiles the headers and the later ones take its copy (REUSE_FROM): every
# layer's library, and the driver's layers, are compiled with the same options, and so are the layers' test
# programs. One copy a group instead of one a target: some 40 CPU-seconds less of a one-off build. A target
# with C sources makes its own: CMake looks for a C copy, which a C++-only owner does not have.
function(lumara_share_precompiled_headers target group)
  cmake_parse_arguments(P "TEST" "" "" ${ARGN})
  get_property(owner GLOBAL PROPERTY LUMARA_PRECOMPILED_HEADERS_OF_${group})
  get_target_property(c_sources ${target} SOURCES)
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  if(owner AND NOT c_sources)
    lumara_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  if(P_TEST)
    lumara_precompile_headers(${target} TEST)
  else()
    lumara_precompile_headers(${target})
  endif()
  if(NOT owner AND NOT c_sources)
    set_property(GLOBAL PROPERTY LUMARA_PRECOMPILED_HEADERS_OF_${group} ${target})
  endif()
endfunction()

# lumara_precompiled_headers_owner(<name> [TEST] LIBS <libraries...>)
# A target that only compiles the precompiled header, for sibling targets to take with REUSE_FROM; LIBS
# gives it the siblings' usage requirements, so it is compiled exactly as they are.
function(lumara_precompiled_headers_owner name)
  cmake_parse_arguments(P "TEST" "" "LIBS" ${ARGN})
  if(NOT LUMARA_PCH)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles only the precompiled header of ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(P_TEST)
    lumara_fast_test_build(${name} "")
    lumara_precompile_headers(${name} TEST)
  else()
    lumara_precompile_headers(${name})
  endif()
endfunction()
