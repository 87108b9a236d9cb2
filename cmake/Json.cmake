# nlohmann/json, header-only, from Debian's nlohmann-json3-dev: the record of
# upgrades and the console program's JSON. jtkz_json is the target to link.
# The Linux build finds its CMake package. The mingw build must not search the
# host's /usr/include, whose C library headers are Linux's: the library's own
# folder is copied into the build folder and included from there, so that
# the Windows programs stay single static files.
add_library(jtkz_json INTERFACE)
if(WIN32)
  find_path(JTKZ_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${JTKZ_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third-party/include)
  target_include_directories(jtkz_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third-party/include)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(jtkz_json INTERFACE nlohmann_json::nlohmann_json)
endif()
