# Installing the program and its manual page, and the Debian package.
#
#   cmake --install <build> --prefix <P>
#     <P>/bin/boardbook2html
#     <P>/share/man/man1/boardbook2html.1
#
#   cpack -G DEB            (in the build directory)
#     boardbook2html_<version>_<arch>.deb with /usr/bin/boardbook2html and
#     /usr/share/man/man1/boardbook2html.1.gz (compressed as Debian does)

include(GNUInstallDirs)

install(TARGETS boardbook2html RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/boardbook2html.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(BOARDBOOK_PACKAGE_MAINTAINER
    "boardbook2html maintainers <boardbook2html@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME boardbook2html)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "web pages of a mailbox's bulletin boards")
set(CPACK_PACKAGE_CONTACT "${BOARDBOOK_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BOARDBOOK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary line before it and indents
# its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A console batch converter for the host of a message mailbox. It reads the
mailbox's settings file init.bcm, its board index BULLETIN.BCM and the
message list list.bcm of every board, and writes static HTML pages for a
web server: one index page bulletin.htm and one page list.htm per board.
The mailbox's DOS-style paths are found on the Linux file system without
regard to letter case.")

find_program(BOARDBOOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(BOARDBOOK_DPKG_SHLIBDEPS)
if(BOARDBOOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

# Debian keeps manual pages compressed: the staged copy is gzipped before
# the package is made. A plain install keeps the page as it is.
set(BOARDBOOK_STAGED_MANUAL
    "${CMAKE_INSTALL_MANDIR}/man1/boardbook2html.1")
configure_file(${CMAKE_CURRENT_LIST_DIR}/compress_manual.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/cpack/compress_manual.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS
    ${CMAKE_CURRENT_BINARY_DIR}/cpack/compress_manual.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/example/.*\\\\.htm$")

include(CPack)
