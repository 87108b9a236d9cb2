# The Windows installer, JtKzUpgrader-<version>-x64.msi beside the two
# programs, built with msitools (packaging/windows/make-msi). scripts/build-windows
# builds it again from the signed programs when it signs them.
find_program(JTKZ_WIXL wixl REQUIRED)
find_program(JTKZ_MSIBUILD msibuild REQUIRED)
set(JTKZ_MSI ${CMAKE_BINARY_DIR}/JtKzUpgrader-${PROJECT_VERSION}-x64.msi)
set(make_msi ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi)
add_custom_command(OUTPUT ${JTKZ_MSI}
  COMMAND ${make_msi} ${PROJECT_VERSION} $<TARGET_FILE:jtkz-upgrader> $<TARGET_FILE:jtkz-upgrader-cli>
          ${JTKZ_HOST_ICON_FILE} ${JTKZ_MSI}
  DEPENDS jtkz-upgrader jtkz-upgrader-cli ${JTKZ_HOST_ICON_FILE} ${make_msi}
          ${PROJECT_SOURCE_DIR}/packaging/windows/JtKzUpgrader.wxs
  COMMENT "Building the Windows installer JtKzUpgrader-${PROJECT_VERSION}-x64.msi"
  VERBATIM)
add_custom_target(jtkz_msi ALL DEPENDS ${JTKZ_MSI})
if(TARGET jtkz_host_tools)
  add_dependencies(jtkz_msi jtkz_host_tools)
endif()
