# What every installed file of the project shares: one export set (KorvelTargets) for all
# installed libraries, the components the packages are cut along, and run paths relative to
# the installed file, so that an install works wherever it lands (or is moved to).
#
# Components:  runtime      the shared libraries (package libkorvel<SOVERSION>)
#              development  headers, the linker names, CMake package, pkg-config file (libkorvel-dev)
#              tool         the korvel program, its manual page and shell completions (korvel)
#              python       the Python package korvel, in the interpreter's site-packages
#                           (python3-korvel; python/CMakeLists.txt)
include(GNUInstallDirs)

option(KORVEL_INSTALL_RPATH
       "Installed programs and libraries find the installed libraries through a run path relative to their own place"
       ON)

# korvel_relative_path(OUT FROM TO): the path from installed directory FROM to TO, "." when
# they are the same; each is relative to the prefix or absolute.
function(korvel_relative_path out from to)
  foreach(dir from to)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH path "${from}" "${to}")
  string(REGEX REPLACE "/$" "" path "${path}")  # "../.." for an ancestor, not "../../"
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# korvel_origin_rpath(TARGET FROM_DIR): an installed TARGET in FROM_DIR finds the libraries.
function(korvel_origin_rpath target from_dir)
  if(KORVEL_INSTALL_RPATH)
    korvel_relative_path(path "${from_dir}" "${CMAKE_INSTALL_LIBDIR}")
    if(path STREQUAL ".")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    else()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${path}")
    endif()
  endif()
endfunction()

# korvel_install_library(TARGET...): shared libraries that clients link. They join the one
# export set, so find_package(Korvel) offers them as Korvel::<export name>.
function(korvel_install_library)
  foreach(target IN LISTS ARGN)
    korvel_origin_rpath(${target} "${CMAKE_INSTALL_LIBDIR}")
    get_target_property(dir ${target} BINARY_DIR)
    set_property(GLOBAL APPEND PROPERTY KORVEL_LIBRARY_BUILD_DIRS "${dir}")
  endforeach()
  install(TARGETS ${ARGN} EXPORT KorvelTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                  NAMELINK_COMPONENT development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# korvel_install_program(TARGET...): programs of the tool package.
function(korvel_install_program)
  foreach(target IN LISTS ARGN)
    korvel_origin_rpath(${target} "${CMAKE_INSTALL_BINDIR}")
  endforeach()
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endfunction()

# korvel_install_man_page(FILE...): manual pages of the tool package, compressed as Debian
# keeps them (korvel.1 goes to man1/korvel.1.gz). A FILE the build generates is compressed once
# it is built; call this from the directory whose custom command makes it.
function(korvel_install_man_page)
  foreach(page IN LISTS ARGN)
    get_filename_component(name "${page}" NAME)
    get_filename_component(ext "${page}" LAST_EXT)
    string(SUBSTRING "${ext}" 1 1 section)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed} COMMAND gzip -9nc "${page}" > ${compressed}
                       DEPENDS "${page}" VERBATIM)
    string(MAKE_C_IDENTIFIER "korvel_man_${name}" target)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT tool)
  endforeach()
endfunction()

# korvel_install_completion(bash|zsh FILE [COMMAND name]): a shell completion of the tool
# package, where that shell looks for completions of installed commands.
function(korvel_install_completion shell file)
  cmake_parse_arguments(arg "" "COMMAND" "" ${ARGN})
  if(NOT arg_COMMAND)
    set(arg_COMMAND korvel)
  endif()
  if(shell STREQUAL "bash")
    install(FILES "${file}" RENAME "${arg_COMMAND}" COMPONENT tool
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  elseif(shell STREQUAL "zsh")
    install(FILES "${file}" RENAME "_${arg_COMMAND}" COMPONENT tool
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  else()
    message(FATAL_ERROR "korvel_install_completion: no completion place known for '${shell}'")
  endif()
endfunction()

# korvel_install_package_files(): the headers, the CMake package and the pkg-config file, all
# found from their own place at use time. Called once, after every target has been added.
function(korvel_install_package_files)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT development)

  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)
  install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION ${cmake_dir} COMPONENT development)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KorvelConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvelConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/KorvelConfig.cmake
                ${PROJECT_BINARY_DIR}/KorvelConfigVersion.cmake
          DESTINATION ${cmake_dir} COMPONENT development)

  # korvel.pc names its prefix from its own directory, ${pcfiledir}.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  korvel_relative_path(KORVEL_PC_PREFIX "${pc_dir}" "${CMAKE_INSTALL_PREFIX}")
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(KORVEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(KORVEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvel.pc.in ${PROJECT_BINARY_DIR}/korvel.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/korvel.pc DESTINATION ${pc_dir} COMPONENT development)
endfunction()
