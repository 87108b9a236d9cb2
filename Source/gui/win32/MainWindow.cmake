# The main window, the application object and the program, over the dialogs
# and resources of this folder.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/Win32Window.h OR NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/Win32ModalUi.h)
  return()
endif()
target_sources(jtkz_win32 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DialogLoop.h ${CMAKE_CURRENT_LIST_DIR}/DialogLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32KelUpgraderDlg.h ${CMAKE_CURRENT_LIST_DIR}/Win32KelUpgraderDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32BenchWindow.h ${CMAKE_CURRENT_LIST_DIR}/Win32BenchWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32UpgraderApp.h ${CMAKE_CURRENT_LIST_DIR}/Win32UpgraderApp.cpp)
target_link_libraries(jtkz_win32 PUBLIC jtkz_bench_window)

# One 64-bit executable that needs no DLL beyond those of Windows.
# --bench is read from the wide command line, as the console program reads
# its arguments.
add_executable(jtkz-upgrader WIN32 ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp
  ${PROJECT_SOURCE_DIR}/Source/cli/ProgramArguments.h ${PROJECT_SOURCE_DIR}/Source/cli/ProgramArgumentsWindows.cpp)
target_link_libraries(jtkz-upgrader PRIVATE jtkz_win32 shell32)
if(TARGET jtkz_win32_resources)
  target_link_libraries(jtkz-upgrader PRIVATE jtkz_win32_resources)
endif()
target_link_options(jtkz-upgrader PRIVATE -static -s)
set_target_properties(jtkz-upgrader PROPERTIES OUTPUT_NAME JtKzUpgrader RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
