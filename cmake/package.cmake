# Installation beyond the program itself, and the Debian package that CPack
# builds from it: `cpack -G DEB` in the build directory.
install(FILES ${CMAKE_SOURCE_DIR}/man/menu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/examples/menu.CFG ${CMAKE_SOURCE_DIR}/examples/demo.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME menu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "menu maintainers <menu-maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text menu that tells a shell script the choice made")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "menu shows an 80x25 colour text screen with two title lines, a framed list of\n"
    "choices, a comment line, the time and a countdown, and ends with an exit code\n"
    "naming the choice. Everything it shows comes from one plain-text file named\n"
    "after the program, so copies or links under other names serve other menus.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's archive has an unrelated package called "menu" with a higher
# version; under that name an upgrade would replace this program with it.
set(CPACK_DEBIAN_PACKAGE_NAME menu-selector)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) reads the libraries the binary really
# links and the versions it needs; without it the list is given by hand, with
# the versions of Debian 12.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()
# The sound library is opened at run time; without it the menu runs silent.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2")
include(CPack)
