# Tests of the Windows side: cross-built with mingw-w64 and run by ctest under
# Wine, each in a fresh Wine prefix of its own (tests/wine/wine-run).
#
# GoogleTest is built here from Debian's sources (package googletest), since
# no prebuilt Windows library exists; the targets carry the names that
# find_package(GTest) gives on Linux, so test code links the same way.
set(JTKZ_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
if(NOT EXISTS ${JTKZ_GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "No GoogleTest sources in ${JTKZ_GTEST_SOURCE_DIR}: install the googletest package")
endif()

function(jtkz_gtest_library name)
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(${name} SYSTEM PUBLIC
    ${JTKZ_GTEST_SOURCE_DIR}/googletest/include ${JTKZ_GTEST_SOURCE_DIR}/googlemock/include)
  target_include_directories(${name} PRIVATE
    ${JTKZ_GTEST_SOURCE_DIR}/googletest ${JTKZ_GTEST_SOURCE_DIR}/googlemock)
endfunction()

jtkz_gtest_library(jtkz_gtest ${JTKZ_GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
jtkz_gtest_library(jtkz_gmock ${JTKZ_GTEST_SOURCE_DIR}/googlemock/src/gmock-all.cc)
target_link_libraries(jtkz_gmock PUBLIC jtkz_gtest)
jtkz_gtest_library(jtkz_gtest_main ${JTKZ_GTEST_SOURCE_DIR}/googletest/src/gtest_main.cc)
target_link_libraries(jtkz_gtest_main PUBLIC jtkz_gtest)
jtkz_gtest_library(jtkz_gmock_main ${JTKZ_GTEST_SOURCE_DIR}/googlemock/src/gmock_main.cc)
target_link_libraries(jtkz_gmock_main PUBLIC jtkz_gmock)
add_library(GTest::gtest ALIAS jtkz_gtest)
add_library(GTest::gmock ALIAS jtkz_gmock)
add_library(GTest::gtest_main ALIAS jtkz_gtest_main)
add_library(GTest::gmock_main ALIAS jtkz_gmock_main)

set(JTKZ_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/wine/wine-run)

# jtkz_add_wine_test(NAME SOURCES... [XVFB] [SERIAL_PEER] [LIBRARIES lib...])
#
# Builds the test executable NAME from SOURCES, linked statically (the .exe
# needs no mingw DLL beside it) against jtkz_wine_test_support (GoogleTest
# with its main, jtkz_core and the neutral helpers of tests/wine/support) and
# LIBRARIES, and registers it as one ctest test that wine-run starts in a
# throwaway Wine prefix. The test's GoogleTest arguments can be given after
# `--` on wine-run's command line; ctest -V shows the command.
#   XVFB         the test opens windows: it runs inside xvfb-run -a.
#   SERIAL_PEER  tests/wine/serial-peer plays devices behind COM5 to COM8 on
#                pseudo-terminals (see that script for what each port does).
# Every test gets JTKZ_WINE_SCRATCH, a Unix folder removed with the prefix
# (ScratchFolder() in tests/wine/support/WineEnvironment.h).
# Example, from a CMakeLists.txt under tests/ in the Windows build:
#   jtkz_add_wine_test(win32_dialog_tests DialogTest.cpp XVFB LIBRARIES jtkz_gui_win32)
function(jtkz_add_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "XVFB;SERIAL_PEER" "" "LIBRARIES")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE jtkz_wine_test_support ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -static)
  set(runner_options)
  if(arg_XVFB)
    list(APPEND runner_options --xvfb)
  endif()
  if(arg_SERIAL_PEER)
    list(APPEND runner_options --serial-peer)
  endif()
  add_test(NAME ${name} COMMAND ${JTKZ_WINE_RUN} ${runner_options} $<TARGET_FILE:${name}>)
  # wine-run ends a hung program itself at 240 s and still cleans up; this
  # is the last resort.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS wine)
endfunction()
