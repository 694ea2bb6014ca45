# Debian packages made by CPack from the install rules, one a component:
#   libtormel7      the shared library (component library)
#   libtormel-dev   headers, pkg-config file, CMake package (component dev)
#   tormel          the command, its man page and bash completion (component command)
#   python3-tormel  the Python package (component python)
# Configure with -DTORMEL_DEBIAN_PACKAGES=ON (the prefix is then /usr), build,
# then `cpack -G DEB` in the build folder. The FFmpeg dependencies come from
# dpkg-shlibdeps, the library's own shlibs file and ldconfig trigger from
# here; each package carries the copyright and a Debian changelog.

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "TORMEL_DEBIAN_PACKAGES needs CMAKE_INSTALL_PREFIX=/usr (it is ${CMAKE_INSTALL_PREFIX})")
endif()

set(TORMEL_DEB_REVISION 1)
set(TORMEL_DEB_VERSION "${PROJECT_VERSION}-${TORMEL_DEB_REVISION}")
set(TORMEL_DEB_MAINTAINER "Tormel <dev@tormel.invalid>")
set(TORMEL_DEB_LIBRARY libtormel${PROJECT_VERSION_MAJOR})
set(_tormel_deb_names library ${TORMEL_DEB_LIBRARY} dev libtormel-dev command tormel python python3-tormel)
set(_tormel_deb_components library dev command python)
if(NOT TARGET tormel_cli)
  list(REMOVE_ITEM _tormel_deb_components command)
endif()
if(NOT TORMEL_INSTALL_PYTHON)
  list(REMOVE_ITEM _tormel_deb_components python)
endif()

# The changelog and copyright every package holds in /usr/share/doc/NAME.
# The date is SOURCE_DATE_EPOCH's when it is set, for a reproducible build.
string(TIMESTAMP _tormel_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_tormel_deb_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${_tormel_deb_doc})
file(WRITE ${_tormel_deb_doc}/changelog.Debian
  "tormel (${TORMEL_DEB_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from the Tormel source tree, version ${PROJECT_VERSION}.\n\n"
  " -- ${TORMEL_DEB_MAINTAINER}  ${_tormel_deb_date}\n")
execute_process(COMMAND gzip -9nf ${_tormel_deb_doc}/changelog.Debian RESULT_VARIABLE _tormel_gzip)
if(NOT _tormel_gzip EQUAL 0)
  message(FATAL_ERROR "gzip failed on the Debian changelog")
endif()
# The copyright file: the project's licence as it is, after a line saying
# where the package comes from.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _tormel_license)
file(WRITE ${_tormel_deb_doc}/copyright
  "This package was built from the Tormel source tree, version ${PROJECT_VERSION}.\n\n${_tormel_license}")
foreach(_component IN LISTS _tormel_deb_components)
  list(FIND _tormel_deb_names ${_component} _i)
  math(EXPR _i "${_i} + 1")
  list(GET _tormel_deb_names ${_i} _name)
  string(TOUPPER ${_component} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_name})
  install(FILES ${_tormel_deb_doc}/changelog.Debian.gz ${_tormel_deb_doc}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_tormel_deb_components})
set(CPACK_PACKAGE_NAME tormel)
set(CPACK_PACKAGE_VENDOR "The Tormel authors")
set(CPACK_PACKAGE_CONTACT "${TORMEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TORMEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TORMEL_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The FFmpeg and C++ runtime dependencies, found in the binaries. The
# library in the build folder answers for libtormel.so.7 when the command is
# looked at; its package is named below instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the library package has one
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

set(_tormel_same "${TORMEL_DEB_LIBRARY} (= ${TORMEL_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_tormel_same}")
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "${_tormel_same}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${TORMEL_DEB_LIBRARY} (>= ${PROJECT_VERSION}), python3:any, python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pil")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

set(_tormel_about "Tormel records a series of pictures as the frames of a video file\nthrough the FFmpeg libraries: MP4, Matroska, WebM, AVI and the other\ncontainers FFmpeg writes, with their encoders.")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "library turning pictures into a video file\n${_tormel_about}\n\nThis package holds the shared library.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "library turning pictures into a video file - development files\n${_tormel_about}\n\nThis package holds the C and C++ headers, the pkg-config file and\nthe CMake package (find_package(Tormel)).")
set(CPACK_COMPONENT_COMMAND_DESCRIPTION "command turning pictures into a video file\n${_tormel_about}\n\nThis package holds the tormel command, which records image files or\na test pattern.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python package turning pictures into a video file\n${_tormel_about}\n\nThis package holds the Python 3 package tormel, which records numpy\narrays, PIL images and bytes.")

include(CPack)
