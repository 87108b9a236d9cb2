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
  ${CMAKE_CURRENT_LIST_DIR}/ScreenPng.h ${CMAKE_CURRENT_LIST_DIR}/ScreenPng.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/ScriptedCopy.h ${PROJECT_SOURCE_DIR}/tests/support/SurveyListing.h)
target_link_libraries(win32_bench_window_screenshot PRIVATE jtkz_win32 jtkz_win32_resources jtkz_wine_test_support
  gdiplus)
target_link_options(win32_bench_window_screenshot PRIVATE -static)

# The dialogs opened over an owner window and driven from the test, with a
# scripted user and host: the probe's and the scaling test's fixture.
set(owned_dialog_fixture
  ${CMAKE_CURRENT_LIST_DIR}/DialogDriver.h ${CMAKE_CURRENT_LIST_DIR}/DialogDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnerWindowFixture.h ${CMAKE_CURRENT_LIST_DIR}/OwnerWindowFixture.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PluggedHost.h)

# What a screen reader finds in every window and dialog: each one's
# accessible tree through oleacc, printed.
jtkz_add_wine_test(win32_accessibility_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/AccessibilityProbeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessibleTree.h ${CMAKE_CURRENT_LIST_DIR}/AccessibleTree.cpp
  ${owned_dialog_fixture}
  LIBRARIES jtkz_win32 jtkz_win32_resources)

# The log's announcements, told by a stand-in uiautomationcore.dll that
# wine-run puts into the prefix's System32, from where alone the program
# loads it, and Wine loads in place of its own. Another stand-in lies beside
# the test, as a DLL planted in a download folder would: it says so in the
# record if it is ever taken. The test and that one have a folder of their
# own, so that no other test finds it beside itself.
add_library(jtkz_recording_uiacore SHARED ${CMAKE_CURRENT_LIST_DIR}/RecordingUiaCore.cpp)
set_target_properties(jtkz_recording_uiacore PROPERTIES PREFIX "" OUTPUT_NAME uiautomationcore
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/system32
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/system32)
target_link_libraries(jtkz_recording_uiacore PRIVATE uuid)
target_link_options(jtkz_recording_uiacore PRIVATE -static)
add_library(jtkz_planted_uiacore SHARED ${CMAKE_CURRENT_LIST_DIR}/PlantedUiaCore.cpp)
set_target_properties(jtkz_planted_uiacore PROPERTIES PREFIX "" OUTPUT_NAME uiautomationcore
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/announcements
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/announcements)
target_link_options(jtkz_planted_uiacore PRIVATE -static)
jtkz_add_wine_test(win32_announcement_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/AnnouncementTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.h ${PROJECT_SOURCE_DIR}/tests/support/FakeModalUi.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PluggedHost.h
  LIBRARIES jtkz_win32 jtkz_win32_resources)
set_target_properties(win32_announcement_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_CURRENT_BINARY_DIR}/announcements)
add_dependencies(win32_announcement_tests jtkz_recording_uiacore jtkz_planted_uiacore)
set_tests_properties(win32_announcement_tests PROPERTIES ENVIRONMENT
  "JTKZ_WINE_DLLOVERRIDES=uiautomationcore=n;JTKZ_WINE_SYSTEM_DLLS=$<TARGET_FILE:jtkz_recording_uiacore>")

# Every window and dialog whole at 96, 144 and 192 DPI, each in a copy of
# the test started after the prefix's DPI was set; with the program's
# manifest (per-monitor DPI aware) and resources. It also renders the
# pictures of docs/scaling (its first lines say how).
jtkz_add_wine_test(win32_scaling_tests XVFB
  ${CMAKE_CURRENT_LIST_DIR}/DialogScalingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenPng.h ${CMAKE_CURRENT_LIST_DIR}/ScreenPng.cpp
  ${owned_dialog_fixture}
  LIBRARIES jtkz_win32 jtkz_win32_resources gdiplus)
