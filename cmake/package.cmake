# Installation beyond the program itself, and the Debian package that CPack
# builds from it: `cpack -G DEB` in the build directory. The packaging
# documents (copyright, changelog) are in packaging/.

# Manual page and changelog go compressed, the way Debian keeps them: gzip -9,
# no name or time stamp inside, so the same sources give the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(MENU_MAN_GZ ${CMAKE_BINARY_DIR}/doc/menu.1.gz)
set(MENU_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
foreach(pair "man/menu.1|${MENU_MAN_GZ}" "packaging/changelog|${MENU_CHANGELOG_GZ}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${source} ${plain}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${plain}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}" VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${MENU_MAN_GZ} ${MENU_CHANGELOG_GZ})

install(FILES ${MENU_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${MENU_CHANGELOG_GZ}
        ${CMAKE_SOURCE_DIR}/examples/menu.CFG ${CMAKE_SOURCE_DIR}/examples/demo.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME menu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "menu maintainers <maintainers@menu-selector.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text menu that tells a shell script the choice made")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "menu shows an 80x25 colour text screen with two title lines, a framed list of\n"
    "choices, a comment line, the time and a countdown, and ends with an exit code\n"
    "naming the choice. Everything it shows comes from one plain-text file named\n"
    "after the program, so copies or links under other names serve other menus.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${MENU_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) reads the libraries the binary really
# links and the versions it needs; without it the list is given by hand, as
# dpkg-shlibdeps gives it on Debian 12.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
endif()
# The sound library is opened at run time; without it the menu runs silent.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2")
include(CPack)
