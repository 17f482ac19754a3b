# The shipped binaries go out without debug sections and symbols. What the
# linker left in them is kept beside each one as NAME.debug (in build/, not
# shipped), which the binary names in its .gnu_debuglink section, so that a
# debugger or a crash dump tool pointed at build/ finds the symbols.
function(korvan_split_debug target)
  if(NOT WIN32 OR NOT CMAKE_OBJCOPY OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set(_bin $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_bin} ${_bin}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${_bin}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${_bin}.debug ${_bin}
    VERBATIM)
endfunction()
