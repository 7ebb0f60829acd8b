# Installing the program, its manual page, its configuration file and its
# systemd units. The Debian package (debian/) installs through these rules.
#
#   cmake --install <build> [--prefix <P>]
#     <P>/bin/boardbook2html                  stripped (BOARDBOOK_INSTALL_STRIP)
#     <P>/share/man/man1/boardbook2html.1
#     <P>/share/doc/boardbook2html/examples/boardbook2html.conf
#     <P>/share/doc/boardbook2html/examples/nginx.conf, apache.conf,
#                                             nginx-cp437.conf, nginx-cp850.conf
#     <units>/boardbook2html.service, boardbook2html.timer,
#             boardbook2html@.service, boardbook2html@.timer
#                                             not enabled
#     <sysconfdir>/boardbook2html.conf        only when there is none yet
#
#   The configuration file goes where the program reads it, which is fixed
#   when the project is configured (BOARDBOOK_CONFIG_FILE: /etc for the
#   prefix /usr, <prefix>/etc otherwise); DESTDIR applies to it, --prefix
#   does not. <units> is BOARDBOOK_SYSTEMD_UNIT_DIR, by default
#   <P>/lib/systemd/system.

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

# The service that runs the program once and the timer that starts it, for
# one mailbox that a drop-in names, and their templates, whose instance is
# the mailbox's directory; the operator enables a timer. systemd reads units
# below /usr/lib and /usr/local/lib alike.
set(BOARDBOOK_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units are installed, relative to the prefix or absolute")
set(BOARDBOOK_INSTALLED_PROGRAM
    "${CMAKE_INSTALL_FULL_BINDIR}/boardbook2html")
# The settings both services share, without the comment that heads them.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/run_service.conf.in
     boardbook_run_service)
string(REGEX REPLACE "^(#[^\n]*\n)+" "" boardbook_run_service
       "${boardbook_run_service}")
string(CONFIGURE "${boardbook_run_service}" BOARDBOOK_RUN_SERVICE @ONLY)
string(REGEX REPLACE "\n$" "" BOARDBOOK_RUN_SERVICE "${BOARDBOOK_RUN_SERVICE}")
foreach(service boardbook2html.service boardbook2html@.service)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/${service}.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/${service} @ONLY)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/boardbook2html.service
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/boardbook2html.timer
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/boardbook2html@.service
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/boardbook2html@.timer
        DESTINATION ${BOARDBOOK_SYSTEMD_UNIT_DIR})
