# jtkz_win32_resources: the program's icon, version information and manifest
# as one compiled resource object, for the executable (and the tests that
# check them) to link.
enable_language(RC)

# The icon is drawn by the Linux front-end's jtkz-icon-export
# (cmake/HostTools.cmake).
set(icon_file ${JTKZ_HOST_ICON_FILE})

set(JTKZ_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/JtKzUpgrader.manifest)
configure_file(JtKzUpgrader.manifest.in ${JTKZ_MANIFEST_FILE} @ONLY)
block(SCOPE_FOR VARIABLES)
  set(JTKZ_ICON_FILE ${icon_file})
  configure_file(JtKzUpgrader.rc.in ${CMAKE_CURRENT_BINARY_DIR}/JtKzUpgrader.rc @ONLY)
endblock()

add_library(jtkz_win32_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/JtKzUpgrader.rc)
target_include_directories(jtkz_win32_resources PRIVATE ${PROJECT_SOURCE_DIR}/Source)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/JtKzUpgrader.rc PROPERTIES
  OBJECT_DEPENDS "${icon_file};${JTKZ_MANIFEST_FILE}")
if(TARGET jtkz_host_tools)
  add_dependencies(jtkz_win32_resources jtkz_host_tools)
endif()
