# Compiler settings shared by every target: warnings as errors, sanitizers, ccache.
find_program(NURVO_CCACHE ccache)
if(NURVO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${NURVO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${NURVO_CCACHE})
endif()

set(NURVO_SANITIZE "" CACHE STRING "Sanitizers to build with (for example address,undefined or thread)")

add_library(nurvo_options INTERFACE)
add_library(nurvo::options ALIAS nurvo_options)
target_compile_options(nurvo_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
target_include_directories(nurvo_options INTERFACE ${PROJECT_SOURCE_DIR})

option(NURVO_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(NURVO_SANITIZE)
  target_compile_options(nurvo_options INTERFACE -fsanitize=${NURVO_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(nurvo_options INTERFACE -fsanitize=${NURVO_SANITIZE})
endif()

if(NURVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NURVO_FUZZ needs clang (use the asan preset)")
  endif()
  # Coverage for libFuzzer everywhere; any undefined behaviour stops the run like a crash.
  target_compile_options(nurvo_options INTERFACE -fsanitize=fuzzer-no-link
                                                 -fno-sanitize-recover=undefined)
  target_link_options(nurvo_options INTERFACE -fno-sanitize-recover=undefined)
endif()

if(WIN32)
  # Windows 10 and later; wide-character Win32 calls; no min/max macros.
  target_compile_definitions(nurvo_options INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Static executables, so Wine needs no DLLs of the toolchain.
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")
endif()
