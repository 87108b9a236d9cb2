# Linux programs that the Windows build needs: jtkz-icon-export renders the
# program's icon for the resources (the Windows side has no Qt), zirsim
# plays the device of the Windows end-to-end tests, and soak-judge tells the
# Windows soak whether a run's drawn fault happened, by the Linux soak's own
# rules. Each may be named (scripts/build-windows names them, from its own
# host build); what is not named is built here, in one host build of this
# source tree.
#   JTKZ_HOST_ICON_FILE   the .ico for the resources
#   JTKZ_HOST_ZIRSIM      zirsim, when the tests are built
#   JTKZ_HOST_SOAK_JUDGE  soak-judge, when the tests are built
#   jtkz_host_tools       the target that makes them, when this build does
set(JTKZ_ICON_FILE "" CACHE FILEPATH "The program's .ico, written by jtkz-icon-export (empty: built here)")
set(JTKZ_ZIRSIM "" CACHE FILEPATH "The Linux zirsim for the Windows end-to-end tests (empty: built here)")
set(JTKZ_SOAK_JUDGE "" CACHE FILEPATH "The Linux soak-judge for the Windows soak (empty: built here)")

set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_targets)
set(host_products)
set(JTKZ_HOST_ICON_FILE ${JTKZ_ICON_FILE})
if(NOT JTKZ_HOST_ICON_FILE)
  set(JTKZ_HOST_ICON_FILE ${host_dir}/icons/JtKzUpgrader.ico)
  list(APPEND host_targets jtkz_icons)
  list(APPEND host_products ${JTKZ_HOST_ICON_FILE})
endif()
set(JTKZ_HOST_ZIRSIM ${JTKZ_ZIRSIM})
if(JTKZ_BUILD_TESTS AND NOT JTKZ_HOST_ZIRSIM)
  set(JTKZ_HOST_ZIRSIM ${host_dir}/Source/sim/zirsim)
  list(APPEND host_targets zirsim)
  list(APPEND host_products ${JTKZ_HOST_ZIRSIM})
endif()
set(JTKZ_HOST_SOAK_JUDGE ${JTKZ_SOAK_JUDGE})
if(JTKZ_BUILD_TESTS AND NOT JTKZ_HOST_SOAK_JUDGE)
  set(JTKZ_HOST_SOAK_JUDGE ${host_dir}/tests/soak/soak-judge)
  list(APPEND host_targets soak-judge)
  list(APPEND host_products ${JTKZ_HOST_SOAK_JUDGE})
endif()

if(host_targets)
  include(ExternalProject)
  ExternalProject_Add(jtkz_host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DJTKZ_BUILD_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${host_targets}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${host_products})
endif()
