# The main window: its log, commands, loop and the worker's hand-off.
jtkz_add_wine_test(win32_main_window_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/Win32MainWindowTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  LIBRARIES jtkz_win32 jtkz_win32_resources)
