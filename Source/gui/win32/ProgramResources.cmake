# jtkz_win32_resources: the program's icon, version information and manifest
# as one compiled resource object, for the executable (and the tests that
# check them) to link.
enable_language(RC)

# The icon is drawn by the Linux front-end (jtkz-icon-export, target
# jtkz_icons). The Windows build has no Qt: scripts/build-windows renders it
# in a host build first and names it here; without a name, a host build of
# that one target is made in this build folder.
set(JTKZ_ICON_FILE "" CACHE FILEPATH "The program's .ico, written by jtkz-icon-export (empty: rendered by a host build here)")
set(icon_file ${JTKZ_ICON_FILE})
if(NOT icon_file)
  include(ExternalProject)
  set(host_dir ${CMAKE_BINARY_DIR}/host-icon)
  set(icon_file ${host_dir}/icons/JtKzUpgrader.ico)
  ExternalProject_Add(jtkz_host_icon
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DJTKZ_BUILD_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jtkz_icons
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${icon_file})
endif()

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
if(TARGET jtkz_host_icon)
  add_dependencies(jtkz_win32_resources jtkz_host_icon)
endif()
