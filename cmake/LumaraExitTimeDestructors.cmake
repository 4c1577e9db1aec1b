# The build refuses an object of static storage duration whose destructor runs at exit in the driver, the SDK
# and the runtime. A call an application left running on another thread goes on through the process's exit,
# which runs those destructors under it: each such object is a use of freed memory waiting for its call. Objects
# that calls reach are held where the exit cannot end them (a leaked heap object, `static auto& x = *new T(...)`),
# and fixed values are constants (constexpr, std::string_view).
#
# The check reads the compiled objects: a unit with such an object registers its destructor with the C++
# run-time (`__cxa_atexit`), which `nm` sees in a moment, whatever the compiler. On a refusal it names the lines
# through clang's -Wexit-time-destructors, when clang is installed.
#
#   lumara_refuse_exit_time_destructors(<object-library targets...>)
function(lumara_refuse_exit_time_destructors)
  set(objects "")
  foreach(target IN LISTS ARGN)
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  set(script ${CMAKE_SOURCE_DIR}/scripts/check-exit-time-destructors.py)
  set(stamp ${CMAKE_BINARY_DIR}/exit_time_destructors.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND /usr/bin/python3 ${script} --build-dir ${CMAKE_BINARY_DIR} ${objects}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${objects}
    COMMENT "Checking the driver, the SDK and the runtime for destructors that run at exit"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(exit_time_destructors ALL DEPENDS ${stamp})
endfunction()
