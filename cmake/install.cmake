# Installation: the shared library with its SONAME, the headers, the
# `tormel` command, a pkg-config file and a CMake package (Tormel::tormel).
include(CMakePackageConfigHelpers)

set(TORMEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tormel)

# Each file belongs to a component, one a Debian package
# (cmake/debian_packages.cmake): library, dev, command (and python, in
# python/CMakeLists.txt).
install(TARGETS tormel EXPORT TormelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/tormel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES
  ${PROJECT_SOURCE_DIR}/include/tormel/bitmap.hpp
  ${PROJECT_SOURCE_DIR}/include/tormel/recorder.h
  ${PROJECT_SOURCE_DIR}/include/tormel/writer.hpp
  ${TORMEL_GENERATED_INCLUDE_DIR}/tormel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tormel COMPONENT dev)

if(TARGET tormel_cli)
  # The command finds the library beside it in any prefix; in the Debian
  # packages the loader finds it in the system folder, and a RUNPATH there
  # is a fault.
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT TORMEL_DEBIAN_PACKAGES)
    file(RELATIVE_PATH _tormel_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(tormel_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_tormel_bin_to_lib}")
  endif()
  install(TARGETS tormel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  set(_tormel_man_page ${TORMEL_MAN_PAGE})
  if(TORMEL_DEBIAN_PACKAGES)
    # Debian's manual pages are compressed (without a time in the header).
    execute_process(COMMAND gzip -9nc ${TORMEL_MAN_PAGE} OUTPUT_FILE ${TORMEL_MAN_PAGE}.gz
      RESULT_VARIABLE _tormel_gzip)
    if(NOT _tormel_gzip EQUAL 0)
      message(FATAL_ERROR "gzip failed on the man page")
    endif()
    set(_tormel_man_page ${TORMEL_MAN_PAGE}.gz)
  endif()
  install(FILES ${_tormel_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT command)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/share/tormel.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tormel COMPONENT command)
endif()

# CMake package: find_package(Tormel) gives Tormel::tormel. FFmpeg is linked
# privately into the shared library, so consumers need nothing else.
install(EXPORT TormelTargets NAMESPACE Tormel:: FILE TormelTargets.cmake DESTINATION ${TORMEL_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TormelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TormelConfig.cmake
  INSTALL_DESTINATION ${TORMEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TormelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TormelConfig.cmake ${PROJECT_BINARY_DIR}/TormelConfigVersion.cmake
  DESTINATION ${TORMEL_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the same
# file serves any `cmake --install --prefix`.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TORMEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _tormel_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" _tormel_pc_up "${_tormel_pc_up}")
  set(TORMEL_PC_PREFIX "\${pcfiledir}/${_tormel_pc_up}")
endif()
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(TORMEL_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(TORMEL_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
# FFmpeg is linked into the shared library, so a dynamic link needs nothing
# of it and the file names no FFmpeg package (a Requires.private line would
# make pkg-config fail where FFmpeg's own .pc files are not installed). A
# static link gets FFmpeg's libraries as found at configure time.
list(JOIN FFMPEG_STATIC_LDFLAGS " " TORMEL_PC_STATIC_LIBS)
list(REMOVE_DUPLICATES FFMPEG_STATIC_LDFLAGS_OTHER)
list(JOIN FFMPEG_STATIC_LDFLAGS_OTHER " " _tormel_pc_other)
string(APPEND TORMEL_PC_STATIC_LIBS " ${_tormel_pc_other} -lstdc++ -lm")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tormel.pc.in ${PROJECT_BINARY_DIR}/tormel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tormel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
