# The Debian package of the Linux program (scripts/package): only what the
# install component "program" holds goes into it, so tests, the demo, zirsim
# and the icon tool stay out even if they are ever installed.
set(JTKZ_PACKAGE_MAINTAINER "ZIR <support@zir.invalid>"
    CACHE STRING "The package's Maintainer field: name <address>")

set(JTKZ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(JTKZ_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/jtkz-upgrader)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${JTKZ_PACKAGING_DIR}/copyright
        DESTINATION ${JTKZ_PACKAGE_DOC_DIR} COMPONENT program)

# Debian wants the changelog and the manual page compressed with the gzip
# header carrying no name or time, so that the package is the same whenever
# it is built; the changelog's date is the commit's, for the same reason. A
# version without a Debian revision makes this a native package, whose
# changelog is changelog.gz.
execute_process(
  COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%aD
  OUTPUT_VARIABLE JTKZ_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
if(NOT JTKZ_CHANGELOG_DATE)
  string(TIMESTAMP JTKZ_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(JTKZ_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
set(JTKZ_MANPAGE ${CMAKE_BINARY_DIR}/packaging/jtkz-upgrader.1)
set(JTKZ_CLI_MANPAGE ${CMAKE_BINARY_DIR}/packaging/jtkz-upgrader-cli.1)
configure_file(${JTKZ_PACKAGING_DIR}/changelog.in ${JTKZ_CHANGELOG} @ONLY)
configure_file(${JTKZ_PACKAGING_DIR}/jtkz-upgrader.1 ${JTKZ_MANPAGE} @ONLY)
configure_file(${JTKZ_PACKAGING_DIR}/jtkz-upgrader-cli.1 ${JTKZ_CLI_MANPAGE} @ONLY)
add_custom_command(
  OUTPUT ${JTKZ_CHANGELOG}.gz ${JTKZ_MANPAGE}.gz ${JTKZ_CLI_MANPAGE}.gz
  COMMAND gzip -9nfk ${JTKZ_CHANGELOG} ${JTKZ_MANPAGE} ${JTKZ_CLI_MANPAGE}
  DEPENDS ${JTKZ_CHANGELOG} ${JTKZ_MANPAGE} ${JTKZ_CLI_MANPAGE}
  COMMENT "Compressing the changelog and the manual pages")
add_custom_target(jtkz_package_docs ALL DEPENDS ${JTKZ_CHANGELOG}.gz ${JTKZ_MANPAGE}.gz ${JTKZ_CLI_MANPAGE}.gz)
install(FILES ${JTKZ_CHANGELOG}.gz DESTINATION ${JTKZ_PACKAGE_DOC_DIR} COMPONENT program)
install(FILES ${JTKZ_MANPAGE}.gz ${JTKZ_CLI_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
# bash-completion loads a command's completion from here on its first Tab,
# under /usr and under /usr/local alike.
install(FILES ${JTKZ_PACKAGING_DIR}/bash-completion/jtkz-upgrader-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME jtkz-upgrader)
set(CPACK_PACKAGE_VENDOR ZIR)
set(CPACK_PACKAGE_CONTACT "${JTKZ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrader for ZIR KZ and JT devices")
# Debian's description lines stay under 80 characters: one per line here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "JtKzUpgrader installs new firmware into ZIR's KZ and JT devices over USB."
  "It shows the version, CRC and build time of the chosen image beside those"
  "of the device, asks before it changes anything, refuses an image of the"
  "wrong family and writes every step into a progress log."
  "A udev rule gives the user at the seat access to the device's serial port"
  "and keeps ModemManager away from it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
