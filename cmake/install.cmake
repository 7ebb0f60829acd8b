# Installing the program, its manual page and its configuration file, and the
# Debian package.
#
#   cmake --install <build> [--prefix <P>]
#     <P>/bin/boardbook2html                  stripped (BOARDBOOK_INSTALL_STRIP)
#     <P>/share/man/man1/boardbook2html.1
#     <P>/share/doc/boardbook2html/examples/boardbook2html.conf
#     <P>/share/doc/boardbook2html/examples/nginx.conf, apache.conf,
#                                             nginx-cp437.conf, nginx-cp850.conf
#     <P>/lib/systemd/system/boardbook2html.service, boardbook2html.timer
#                                             not enabled
#     <sysconfdir>/boardbook2html.conf        only when there is none yet
#
#   The configuration file goes where the program reads it, which is fixed
#   when the project is configured (BOARDBOOK_CONFIG_FILE: /etc for the
#   prefix /usr, <prefix>/etc otherwise); DESTDIR applies to it, --prefix
#   does not.
#
#   cpack -G DEB            (in the build directory)
#     boardbook2html_<version>_<arch>.deb with the same files below /usr, the
#     manual page compressed, /usr/share/doc/boardbook2html/copyright and
#     changelog.gz (a native package's), and the configuration file marked
#     as a conffile.
#     Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that it is
#     /etc/boardbook2html.conf.

option(BOARDBOOK_INSTALL_STRIP
       "cmake --install strips the program of its symbols" ON)
if(BOARDBOOK_INSTALL_STRIP)
  # Runs before the program is installed: its install rule strips when this
  # is set, as `cmake --install --strip` does.
  install(CODE [[
    if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
      set(CMAKE_INSTALL_DO_STRIP 1)
    endif()
  ]])
endif()

install(TARGETS boardbook2html RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/boardbook2html.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The commented configuration file: an example in the documentation, and the
# configuration file itself unless the operator already has one.
set(BOARDBOOK_CONFIG_EXAMPLE
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/boardbook2html.conf)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/boardbook2html.conf.in
               ${BOARDBOOK_CONFIG_EXAMPLE} @ONLY)
install(FILES ${BOARDBOOK_CONFIG_EXAMPLE}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Web server snippets that publish the pages, a backslash of a link taken as
# a slash for every client, and beside them nginx's charset maps of code
# pages 437 and 850, made from iconv's tables by the program itself.
set(BOARDBOOK_CHARSET_MAPS)
foreach(code_page 437 850)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/packaging/nginx-cp${code_page}.conf)
  add_custom_command(
    OUTPUT ${map}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:boardbook2html>
            -DCODE_PAGE=${code_page} -DOUTPUT=${map}
            -P ${CMAKE_CURRENT_LIST_DIR}/charset_map.cmake
    DEPENDS boardbook2html ${CMAKE_CURRENT_LIST_DIR}/charset_map.cmake
    COMMENT "nginx's charset map of code page ${code_page}")
  list(APPEND BOARDBOOK_CHARSET_MAPS ${map})
endforeach()
add_custom_target(charset_maps ALL DEPENDS ${BOARDBOOK_CHARSET_MAPS})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/nginx.conf
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/apache.conf
              ${BOARDBOOK_CHARSET_MAPS}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
cmake_path(GET BOARDBOOK_CONFIG_FILE PARENT_PATH boardbook_config_directory)
# file(INSTALL) puts DESTDIR in front of its destination itself.
install(CODE "
  set(config \"\$ENV{DESTDIR}${BOARDBOOK_CONFIG_FILE}\")
  if(EXISTS \"\${config}\")
    message(STATUS \"Kept: \${config}\")
  else()
    file(INSTALL DESTINATION \"${boardbook_config_directory}\" TYPE FILE
         FILES \"${BOARDBOOK_CONFIG_EXAMPLE}\")
  endif()
")

# The service that runs the program once and the timer that starts it; the
# operator names the mailbox in a drop-in and enables the timer. systemd
# reads units below /usr/lib and /usr/local/lib alike.
set(BOARDBOOK_INSTALLED_PROGRAM
    "${CMAKE_INSTALL_FULL_BINDIR}/boardbook2html")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/boardbook2html.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/boardbook2html.service
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/boardbook2html.service
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/boardbook2html.timer
        DESTINATION lib/systemd/system)

# Build trees configured before the default had a host name that a mail
# address may have get the new default.
if(BOARDBOOK_PACKAGE_MAINTAINER STREQUAL
   "boardbook2html maintainers <boardbook2html@localhost>")
  unset(BOARDBOOK_PACKAGE_MAINTAINER CACHE)
endif()
set(BOARDBOOK_PACKAGE_MAINTAINER
    "boardbook2html maintainers <boardbook2html@example.org>" CACHE STRING
    "The Maintainer field of the Debian package and the signature of its changelog: name <address>")
if(NOT BOARDBOOK_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "BOARDBOOK_PACKAGE_MAINTAINER '${BOARDBOOK_PACKAGE_MAINTAINER}' "
          "is not 'name <address>' with a host name that has a dot")
endif()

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

# The configuration file is the operator's: dpkg keeps the operator's changes
# on upgrades.
set(BOARDBOOK_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/cpack)
file(WRITE ${BOARDBOOK_PACKAGE_DIR}/conffiles "${BOARDBOOK_CONFIG_FILE}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${BOARDBOOK_PACKAGE_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file in Debian's machine-readable format, made from LICENSE:
# its copyright line, and its text with each line indented by one blank and
# each empty line written as " .".
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE boardbook_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" boardbook_match
       "${boardbook_licence}")
set(BOARDBOOK_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${boardbook_licence}" "Permission is hereby granted" start)
if(NOT BOARDBOOK_COPYRIGHT OR start EQUAL -1)
  message(FATAL_ERROR "LICENSE has no copyright line or no licence text")
endif()
string(SUBSTRING "${boardbook_licence}" ${start} -1 boardbook_licence)
string(STRIP "${boardbook_licence}" boardbook_licence)
string(REPLACE "\n" "\n " boardbook_licence " ${boardbook_licence}")
string(REPLACE "\n \n" "\n .\n" BOARDBOOK_LICENCE_TEXT "${boardbook_licence}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.in
               ${BOARDBOOK_PACKAGE_DIR}/copyright @ONLY)

# Between staging the files and making the package, the manual page is
# compressed and the copyright file and the changelog are added, as Debian
# keeps them. A plain install has neither.
set(BOARDBOOK_STAGED_MANUAL
    "${CMAKE_INSTALL_MANDIR}/man1/boardbook2html.1")
set(BOARDBOOK_STAGED_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(BOARDBOOK_CHANGELOG ${BOARDBOOK_PACKAGE_DIR}/changelog)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in
               ${BOARDBOOK_CHANGELOG} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/stage_package.cmake.in
               ${BOARDBOOK_PACKAGE_DIR}/stage_package.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${BOARDBOOK_PACKAGE_DIR}/stage_package.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/example/.*\\\\.htm$")

include(CPack)
