# Third-party libraries. The Windows build takes the header-only libraries from a folder that
# links to just their headers, so no other Linux system header can leak into it.
add_library(nurvo_deps INTERFACE)
add_library(nurvo::deps ALIAS nurvo_deps)
target_compile_definitions(nurvo_deps INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)

set(NURVO_HEADER_ONLY_LIBRARIES nlohmann toml++ fmt tl)

if(CMAKE_CROSSCOMPILING)
  set(header_folder ${CMAKE_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${header_folder})
  foreach(library IN LISTS NURVO_HEADER_ONLY_LIBRARIES)
    if(NOT EXISTS /usr/include/${library})
      message(FATAL_ERROR "missing /usr/include/${library}: run scripts/setup")
    endif()
    file(CREATE_LINK /usr/include/${library} ${header_folder}/${library} SYMBOLIC)
  endforeach()
  target_include_directories(nurvo_deps SYSTEM INTERFACE ${header_folder})
  target_compile_definitions(nurvo_deps INTERFACE FMT_HEADER_ONLY=1)

  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(nurvo_gtest INTERFACE)
  target_link_libraries(nurvo_gtest INTERFACE gtest gmock)
  add_library(nurvo_gtest_main INTERFACE)
  target_link_libraries(nurvo_gtest_main INTERFACE gtest_main gmock)
else()
  find_package(fmt REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(tl-expected REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(nurvo_deps INTERFACE fmt::fmt nlohmann_json::nlohmann_json tl::expected Threads::Threads)

  # GoogleTest comes with the test tools (scripts/setup everything). Without it the program
  # still configures and builds (scripts/setup run), while the test targets cannot be built.
  find_package(GTest)
  add_library(nurvo_gtest INTERFACE)
  add_library(nurvo_gtest_main INTERFACE)
  if(GTest_FOUND)
    target_link_libraries(nurvo_gtest INTERFACE GTest::gtest GTest::gmock)
    target_link_libraries(nurvo_gtest_main INTERFACE GTest::gtest_main GTest::gmock)
  else()
    message(STATUS "GoogleTest not found: the program builds, the tests do not "
                   "(scripts/setup everything installs it)")
  endif()
  find_package(benchmark QUIET)
endif()
