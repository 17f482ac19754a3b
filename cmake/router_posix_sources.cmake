# The sources of the router for Linux (KORVAN_ROUTER_POSIX_SOURCES): the
# core's sources that Windows and Linux share, the Linux counterparts of the
# Windows-only ones (discovery/posix/, pin/posix/) and the POSIX platform
# layer. The library (router_posix.cmake), its fuzz targets (fuzz/) and the
# benches build them.

# The core's files that only Windows builds: the registry, Config.ini and
# the host's folder, the PIN cache's section and its security, the dialog
# and the message boxes, the DLL's entry point.
set(KORVAN_WIN32_ONLY_CORE
  exports/dllmain.cpp discovery/module_list.cpp pin/cache_security.cpp pin/message_box.cpp
  pin/pin_cache.cpp pin/pin_dialog.cpp support/exe_folder.cpp support/registry.cpp)
file(GLOB KORVAN_ROUTER_POSIX_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/exports/*.cpp ${CMAKE_SOURCE_DIR}/discovery/*.cpp ${CMAKE_SOURCE_DIR}/pin/*.cpp
  ${CMAKE_SOURCE_DIR}/dispatch/*.cpp ${CMAKE_SOURCE_DIR}/support/*.cpp
  ${CMAKE_SOURCE_DIR}/discovery/posix/*.cpp ${CMAKE_SOURCE_DIR}/pin/posix/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
foreach(_f ${KORVAN_WIN32_ONLY_CORE})
  list(REMOVE_ITEM KORVAN_ROUTER_POSIX_SOURCES ${CMAKE_SOURCE_DIR}/${_f})
endforeach()
