# Installation beyond the program itself: the manual page, the documents, the
# examples and the shell completion, where `make install` and the Debian
# package (debian/, built with dpkg-buildpackage) put them. The copyright file
# and the changelog are debian/'s.

# Manual page and changelog go compressed, the way Debian keeps them: gzip -9,
# no name or time stamp inside, so the same sources give the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(MENU_MAN_GZ ${CMAKE_BINARY_DIR}/doc/menu.1.gz)
set(MENU_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/doc/changelog.gz)
foreach(pair "man/menu.1|${MENU_MAN_GZ}" "debian/changelog|${MENU_CHANGELOG_GZ}")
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
install(FILES ${CMAKE_SOURCE_DIR}/debian/copyright ${MENU_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The recipes, each with a test: read and copied from here, none run in place
# but demo.sh.
file(GLOB MENU_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
install(FILES ${MENU_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where bash-completion looks for a command's completion when it is first
# completed: DATADIR/bash-completion/completions/NAME, under every directory
# of XDG_DATA_DIRS (/usr/local/share and /usr/share by default).
set(MENU_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" CACHE PATH
    "where the bash completion goes")
install(FILES ${CMAKE_SOURCE_DIR}/completion/menu DESTINATION ${MENU_BASH_COMPLETION_DIR})
