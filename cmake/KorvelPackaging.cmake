# Debian packages cut along the install components (see KorvelInstall.cmake):
#   libkorvel<SOVERSION>  the shared libraries      (component runtime)
#   libkorvel-dev         what building against them needs (component development)
#   korvel                the command-line tool     (component tool)
#   python3-korvel        the Python module         (component python)
# A later component joins by adding its name to KORVEL_PACKAGE_COMPONENTS and its
# CPACK_DEBIAN_<COMPONENT>_PACKAGE_NAME/SECTION and CPACK_COMPONENT_<COMPONENT>_* settings below,
# e.g. python for python3-korvel.
#
# Build them from a tree configured for the system prefix (scripts/package.sh does this):
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
set(KORVEL_PACKAGE_MAINTAINER "Korvel developers <korvel-dev@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(KORVEL_PACKAGE_COMPONENTS runtime development)
if(KORVEL_BUILD_TOOLS)
  list(APPEND KORVEL_PACKAGE_COMPONENTS tool)
endif()
if(KORVEL_BUILD_PYTHON)
  list(APPEND KORVEL_PACKAGE_COMPONENTS python)
endif()

set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "Korvel developers")
set(CPACK_PACKAGE_CONTACT "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${KORVEL_PACKAGE_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on system libraries come from dpkg-shlibdeps; those between the packages from
# the component dependencies, as exact versions. The libraries are looked up in the build tree,
# where dpkg-shlibdeps finds them when it reads the tool.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS GLOBAL PROPERTY KORVEL_LIBRARY_BUILD_DIRS)
list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkorvel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file (written for the packages that hold shared libraries) lets packages built
# against the library depend on this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
       "library for the files of Korvel flash memory cards\n"
       "Reads and writes the audio, playback list, album and name files stored on a "
       "Korvel card, through COM-style interfaces. This package holds the shared "
       "libraries.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkorvel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
       "library for the files of Korvel flash memory cards - development files\n"
       "The headers, the CMake package (find_package(Korvel)) and the pkg-config file "
       "(korvel) for building programs against libkorvel.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME korvel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
       "inspect and edit Korvel flash memory cards\n"
       "The korvel command lists, checks and edits the tracks, playback list, albums and "
       "names of a Korvel card, and makes a sample card (korvel demo).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-korvel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
# The extension is built for one interpreter version (its ABI).
if(KORVEL_PYTHON_VERSION)
  math(EXPR next_minor "${KORVEL_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${KORVEL_PYTHON_VERSION}), python3 (<< 3.${next_minor})")
endif()
string(CONCAT CPACK_COMPONENT_PYTHON_DESCRIPTION
       "Python module for the files of Korvel flash memory cards\n"
       "import korvel: cards, tracks, track writers, albums with their timed structures "
       "and the name file as Python objects, over libkorvel's card API.")

include(CPack)
