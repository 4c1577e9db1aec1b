# The driver's own layers inside src/lib, each folder an object library of its own.
#
# LUMARA_DRIVER_LAYERS lists the folders from the top (the ODBC entry points) to the bottom (the logger and
# the other pieces every layer uses). A folder may include its own headers and those of the folders after
# it in the list, never those of a folder before it: every header of a higher folder is shadowed, on the
# lower folder's include path, by a header of the same name that is an #error. An upward #include is
# therefore a compile error that names both folders, not a link error found later. A folder's test code
# has the same reach, and may in addition use the handles and the whole-driver test helpers of
# src/lib/testing, through which many tests drive their layer as an application would.
#
# A large layer is divided into rooms: sub-folders listed after the layer itself ("auth/saml"), each an
# object library with the same rule among the rooms (a room includes only its own headers and those of the
# rooms and layers after it). The layer's own folder keeps what is above all its rooms. A room's test code
# may reach the whole of its layer, as a test drives its room through the layer's entry points.
#
# A new folder finds its level by what it includes and what includes it: it goes above every folder whose
# headers it needs and below every folder that needs its headers. Insert it there in the list; nothing
# else changes. A folder not in the list is refused at configure time.
set(LUMARA_DRIVER_LAYERS
    odbc_api          # exported functions, dispatch to the handles, the Driver, ConfigDSN
    win_config        # the data-source dialogs and the connection test they run
    odbc_handles      # environment, connection, statement, descriptor; the handle registry
    catalog           # catalog functions and their result sets
    transports        # result fetchers: paged, streamed, object storage, Arrow IPC
    query             # query execution, SQL dialects and escape sequences
    auth              # sign-in: the choice of flow, the platform's credential chain, profiles, External Credentials
    auth/lorvik       # the studio's sign-ins and its connection service
    auth/browser      # sign-ins in the browser and the OIDC flows
    auth/saml         # SAML forms and the identity providers that post them (ADFS, Azure AD, Okta, Ping)
    auth/idp_http     # HTTP towards identity providers, the local callback server, the browser launcher
    auth/caches       # cache keys and the file caches of credentials and tokens
    auth/base         # authentication types, the provider interface, parameter checks, the token service
    service_clients   # service-client wrappers, client options, proxy, SDK set-up and log
    connection_settings  # connection strings, data sources, driver-wide settings
    conversion        # data conversion between SQL and C types, SQL type facts
    engine            # engine profiles and result-transport names
    core)             # logger, diagnostics, SqlException, string conversion, small value types

#   lumara_driver_layers(ROOT <src/lib> DEPS <targets...>)
# Defines one object library per layer (lumara_driver_<folder>), the static library lumara_driver of all of
# them, the unit-test program lumara_driver_tests, and LUMARA_DRIVER_OBJECTS (the objects of every layer,
# for the shared libraries) in the caller's scope.
function(lumara_driver_layers)
  cmake_parse_arguments(D "" "ROOT" "DEPS" ${ARGN})
  set(fence_root ${CMAKE_BINARY_DIR}/driver_layer_fences)
  file(REMOVE_RECURSE ${fence_root})

  file(GLOB entries RELATIVE ${D_ROOT} ${D_ROOT}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${D_ROOT}/${entry} AND NOT entry STREQUAL "testing" AND NOT entry IN_LIST LUMARA_DRIVER_LAYERS)
      message(FATAL_ERROR "src/lib/${entry} has no level: add it to LUMARA_DRIVER_LAYERS in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
  endforeach()
  # A layer with rooms: each of its sub-folders is a room of the list (testing/ and a room's own
  # sub-folders aside), so that no folder is silently folded into the layer's own unit.
  foreach(layer IN LISTS LUMARA_DRIVER_LAYERS)
    set(rooms_${layer} "")
    foreach(other IN LISTS LUMARA_DRIVER_LAYERS)
      if(other MATCHES "^${layer}/")
        list(APPEND rooms_${layer} ${other})
      endif()
    endforeach()
    if(rooms_${layer})
      file(GLOB entries RELATIVE ${D_ROOT} ${D_ROOT}/${layer}/*)
      foreach(entry IN LISTS entries)
        if(IS_DIRECTORY ${D_ROOT}/${entry} AND NOT entry STREQUAL "${layer}/testing" AND NOT entry IN_LIST LUMARA_DRIVER_LAYERS)
          message(FATAL_ERROR "src/lib/${entry} is not a room of src/lib/${layer}: add it to LUMARA_DRIVER_LAYERS in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
        endif()
      endforeach()
    endif()
  endforeach()

  # The layers take the precompiled header of the libraries below them, and their tests share one: each is
  # compiled with the same options. (The test objects are compiled as code for a library and the lower layers'
  # test programs as code for a program, so those two cannot share a copy.)
  lumara_precompiled_headers_owner(lumara_driver_test_headers TEST LIBS ${D_DEPS} GTest::gmock GTest::gtest)

  set(above "testing")
  set(all_objects "")
  set(all_test_objects "")
  set(layer_targets "")
  foreach(layer IN LISTS LUMARA_DRIVER_LAYERS)
    file(GLOB_RECURSE headers_${layer} CONFIGURE_DEPENDS RELATIVE ${D_ROOT} ${D_ROOT}/${layer}/*.h)
    foreach(room IN LISTS rooms_${layer})
      list(FILTER headers_${layer} EXCLUDE REGEX "^${room}/")
    endforeach()
  endforeach()
  file(GLOB_RECURSE headers_testing CONFIGURE_DEPENDS RELATIVE ${D_ROOT} ${D_ROOT}/testing/*.h)

  foreach(layer IN LISTS LUMARA_DRIVER_LAYERS)
    # The shadows of every header above this layer. The handles and the whole-driver test helpers are
    # shadowed for the layer's own code only.
    string(REPLACE "/" "_" unit ${layer})
    set(fence ${fence_root}/${unit})
    set(test_fence ${fence_root}/${unit}_tests)
    foreach(higher IN LISTS above)
      foreach(header IN LISTS headers_${higher})
        set(text "#error \"src/lib/${header} belongs to a higher layer than src/lib/${layer}: see cmake/LumaraDriverLayers.cmake\"\n")
        file(WRITE ${fence}/src/lib/${header} "${text}")
        string(REGEX REPLACE "/.*" "" higher_layer "${higher}")
        string(REGEX REPLACE "/.*" "" own_layer "${layer}")
        if(NOT higher STREQUAL "testing" AND NOT higher STREQUAL "odbc_handles" AND NOT higher_layer STREQUAL own_layer)
          file(WRITE ${test_fence}/src/lib/${header} "${text}")
        endif()
      endforeach()
    endforeach()
    list(APPEND above ${layer})
    file(MAKE_DIRECTORY ${fence} ${test_fence})

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${D_ROOT}/${layer}/*.cpp)
    foreach(room IN LISTS rooms_${layer})
      list(FILTER sources EXCLUDE REGEX "^${D_ROOT}/${room}/")
    endforeach()
    set(lib_sources "")
    set(test_sources "")
    foreach(src IN LISTS sources)
      if(src MATCHES "_test\\.cpp$" OR src MATCHES "/testing/")
        list(APPEND test_sources ${src})
      elseif(NOT src MATCHES "_bench\\.cpp$")
        list(APPEND lib_sources ${src})
      endif()
    endforeach()
    set(target lumara_driver_${unit})
    add_library(${target} OBJECT ${lib_sources})
    target_include_directories(${target} BEFORE PRIVATE ${fence})
    lumara_share_precompiled_headers(${target} LIBRARIES)
    target_link_libraries(${target} PUBLIC ${D_DEPS})
    # Each layer takes the usage requirements of the one below it (and so of all lower ones); the fence
    # above keeps its includes from reaching up.
    if(layer_targets)
      list(GET layer_targets -1 upper)
      target_link_libraries(${upper} PUBLIC ${target})
    endif()
    list(APPEND layer_targets ${target})
    list(APPEND all_objects $<TARGET_OBJECTS:${target}>)
    if(LUMARA_BUILD_TESTS AND test_sources)
      add_library(${target}_test_objects OBJECT ${test_sources})
      target_include_directories(${target}_test_objects BEFORE PRIVATE ${test_fence})
      target_link_libraries(${target}_test_objects PRIVATE ${D_DEPS} GTest::gmock GTest::gtest)
      lumara_fast_test_build(${target}_test_objects "${test_sources}")
      lumara_precompile_headers(${target}_test_objects REUSE_FROM lumara_driver_test_headers)
      list(APPEND all_test_objects $<TARGET_OBJECTS:${target}_test_objects>)
    endif()
  endforeach()

  add_library(lumara_driver STATIC ${all_objects})
  target_include_directories(lumara_driver PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(lumara_driver PUBLIC ${D_DEPS})
  set(LUMARA_DRIVER_OBJECTS ${all_objects} PARENT_SCOPE)

  if(LUMARA_BUILD_TESTS)
    # One program for the driver's unit tests: a link of the sanitized test code costs more than the few
    # tests of a small layer.
    file(GLOB_RECURSE shared_test_sources CONFIGURE_DEPENDS ${D_ROOT}/testing/*.cpp)
    # The runtime's peer launcher: the sign-in tests run the same peers of tests/peers.
    add_executable(lumara_driver_tests ${all_test_objects} ${shared_test_sources}
                   ${CMAKE_SOURCE_DIR}/runtime/io/testing/peer_process.cpp)
    target_link_libraries(lumara_driver_tests PRIVATE lumara_driver GTest::gmock GTest::gtest_main)
    lumara_fast_test_build(lumara_driver_tests "${shared_test_sources}")
    lumara_add_sharded_test(lumara_driver_tests)
  endif()
endfunction()
