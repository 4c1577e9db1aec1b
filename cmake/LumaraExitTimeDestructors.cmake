# The build refuses an object with a destructor that runs at exit in every layer linked into the driver library
# (the driver's own, the SDK, Arrow, the runtime, the stand-ins). A call an application left running on another
# thread goes on through the process's exit, which runs the destructors of objects of static storage duration
# under it: each such object is a use of freed memory waiting for its call. Objects that calls reach are held
# where the exit cannot end them (a leaked heap object, `static auto& x = *new T(...)`), and fixed values are
# constants (constexpr, std::string_view). A `thread_local` object with a destructor is refused too: exit()
# destroys the exiting thread's objects before it runs the program's exit handlers, which may call the driver
# on that thread. Such objects are held in a compat::thread::PerThread (compat/thread/per_thread.h).
#
# The check reads the compiled objects: a unit with such an object registers its destructor with the C++
# run-time (`__cxa_atexit`, `__cxa_thread_atexit`), which `nm` sees in a moment, whatever the compiler. On a
# refusal it names the lines through clang's -Wexit-time-destructors, when clang is installed.
#
#   lumara_refuse_exit_time_destructors(<shared library target>)
#
# Checks the library's own objects and those of each layer it links, directly or through another layer (a
# static library <name> built from the object library <name>_objects, as cmake/LumaraLayer.cmake makes them).
function(lumara_refuse_exit_time_destructors library)
  get_target_property(objects ${library} SOURCES)
  set(pending ${library})
  set(seen ${library})
  while(pending)
    list(POP_FRONT pending target)
    get_target_property(linked ${target} LINK_LIBRARIES)
    get_target_property(interface_linked ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS linked interface_linked)
      if(TARGET ${dependency} AND NOT dependency IN_LIST seen)
        list(APPEND seen ${dependency})
        list(APPEND pending ${dependency})
        if(TARGET ${dependency}_objects)
          list(APPEND objects $<TARGET_OBJECTS:${dependency}_objects>)
        endif()
      endif()
    endforeach()
  endwhile()
  set(script ${CMAKE_SOURCE_DIR}/scripts/check-exit-time-destructors.py)
  set(stamp ${CMAKE_BINARY_DIR}/exit_time_destructors.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND /usr/bin/python3 ${script} --build-dir ${CMAKE_BINARY_DIR} ${objects}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${objects}
    COMMENT "Checking every layer of the driver library for destructors that run at exit"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(exit_time_destructors ALL DEPENDS ${stamp})
endfunction()
