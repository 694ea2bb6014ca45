# The version, from project(): <tormel/version.h> for the library, the
# command and the programs built against them, and the man page's footer.
# The interface version (FFVersion) is major * 100 + minor: a patch release
# keeps the interface.
if(PROJECT_VERSION_MINOR GREATER 99)
  message(FATAL_ERROR "the interface version has room for minor versions up to 99")
endif()
math(EXPR TORMEL_INTERFACE_VERSION "${PROJECT_VERSION_MAJOR} * 100 + ${PROJECT_VERSION_MINOR}")
set(TORMEL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${TORMEL_GENERATED_INCLUDE_DIR}/tormel/version.h @ONLY)
