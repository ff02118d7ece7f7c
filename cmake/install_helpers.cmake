# Helpers for what `cmake --install` puts beside the programs.
#
# Files that name installed paths (zvapi.pc, the systemd units) are configured
# when they are installed, not when the build is configured, so that
# `cmake --install build --prefix DIR` and the Debian package (prefix /usr) each
# get their own paths. A template may use these @VARIABLES@ (absolute paths of
# the installation being made):
#   @ZARVEL_INSTALL_PREFIX@  @ZARVEL_INSTALL_BINDIR@  @ZARVEL_INSTALL_LIBDIR@
#   @ZARVEL_INSTALL_INCLUDEDIR@
#   @ZARVEL_BINDIR@  @ZARVEL_LIBDIR@  @ZARVEL_INCLUDEDIR@  the same, relative to the prefix
#   @ZARVEL_PC_RPATH@  "-Wl,-rpath,LIBDIR" unless the prefix is /usr, whose
#                      library directory the dynamic loader searches anyway
#   @PROJECT_VERSION@

set(_zarvel_configure_script ${CMAKE_CURRENT_LIST_DIR}/configure_at_install.cmake)

# zarvel_install_configured(TEMPLATE DESTINATION) installs TEMPLATE (a file
# ending in .in) configured at install time, without its .in, into DESTINATION
# (relative to the prefix).
function(zarvel_install_configured template destination)
  get_filename_component(_name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" _name "${_name}")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/install-time/${_name})
  install(CODE "
    set(ZARVEL_TEMPLATE \"${template}\")
    set(ZARVEL_OUTPUT \"${_out}\")
    set(ZARVEL_DESTINATION \"${destination}\")
    set(ZARVEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(ZARVEL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(ZARVEL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${_zarvel_configure_script}\")")
endfunction()

# zarvel_install_cmake_package(NAME EXPORT) installs the CMake package NAME
# (NAMEConfig.cmake, NAMEConfigVersion.cmake and the targets of EXPORT under
# the namespace NAME::) into LIBDIR/cmake/NAME. Same major version: compatible.
function(zarvel_install_cmake_package name export)
  include(CMakePackageConfigHelpers)
  set(_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(EXPORT ${export} NAMESPACE ${name}:: DESTINATION ${_dir})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
       "include(\"\${CMAKE_CURRENT_LIST_DIR}/${export}.cmake\")\n")
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${name}ConfigVersion.cmake
          DESTINATION ${_dir})
endfunction()
