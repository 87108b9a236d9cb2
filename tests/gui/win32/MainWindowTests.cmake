# The main window: its log, commands, loop and the worker's hand-off.
jtkz_add_wine_test(win32_main_window_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/Win32MainWindowTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  LIBRARIES jtkz_win32 jtkz_win32_resources)

# The bench window in this process: its rows, commands, keyboard and names,
# over scripted copies of the console program.
jtkz_add_wine_test(win32_bench_window_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/Win32BenchWindowTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/DialogDriver.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PluggedHost.h ${PROJECT_SOURCE_DIR}/tests/support/ScriptedCopy.h
  ${PROJECT_SOURCE_DIR}/tests/support/SurveyListing.h
  LIBRARIES jtkz_win32 jtkz_win32_resources oleacc ole32 oleaut32)

# Not a test: renders docs/bench-window-windows.png under Wine and Xvfb.
add_executable(win32_bench_window_screenshot ${CMAKE_CURRENT_LIST_DIR}/BenchScreenshot.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ScriptedCopy.h ${PROJECT_SOURCE_DIR}/tests/support/SurveyListing.h)
target_link_libraries(win32_bench_window_screenshot PRIVATE jtkz_win32 jtkz_win32_resources jtkz_wine_test_support
  gdiplus)
target_link_options(win32_bench_window_screenshot PRIVATE -static)
