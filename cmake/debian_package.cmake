# The Debian package: `cpack -G DEB` in the build directory (after a build)
# makes zarvel_VERSION_ARCH.deb of everything `cmake --install` installs, with
# prefix /usr and its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarvel maintainers <zarvel@tarnwick.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk-quota management for file servers")
# One string: a list of strings would reach the control file joined by ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The management library libzvapi (C, pkg-config and CMake packages, Python module),\n"
    "the console utilities, the quota dialog, the reference quota service and the\n"
    "messenger with their systemd units, the administration tool zvctl and the host\n"
    "administration tool zvhost.")
set(CPACK_GENERATOR DEB)
# Files that name installed paths are configured at install time from
# CMAKE_INSTALL_PREFIX: DESTDIR staging keeps it /usr while the package is made.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, systemd")
set(CPACK_STRIP_FILES ON)
include(CPack)
