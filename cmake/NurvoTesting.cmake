# nurvo_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable registered as one ctest test. Under the Windows preset ctest runs it
# through the cross-compiling emulator (Wine).
enable_testing()

function(nurvo_test name)
  cmake_parse_arguments(TEST "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${TEST_SOURCES})
  target_link_libraries(${name} PRIVATE ${TEST_LIBS} nurvo_test_support nurvo_gtest_main nurvo::options)
  target_compile_definitions(${name} PRIVATE NURVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${TEST_LABELS}")
  if("x11" IN_LIST TEST_LABELS)
    # One private X server at a time: a test that restarts its server on the same display
    # number must not find it taken by another test's new server.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x11_display)
  endif()
endfunction()

# nurvo_benchmark(<name> SOURCES <files...> LIBS <targets...>): native builds only.
function(nurvo_benchmark name)
  if(CMAKE_CROSSCOMPILING OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(BENCH "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${BENCH_SOURCES})
  target_link_libraries(${name} PRIVATE ${BENCH_LIBS} benchmark::benchmark_main nurvo::options)
endfunction()

# nurvo_fuzz(<name> SOURCES <files...> LIBS <targets...>): a libFuzzer target, built only with
# NURVO_FUZZ (the asan preset). Its seed corpus is fuzz/corpus/<name>; scripts/fuzz runs it.
if(NURVO_FUZZ)
  add_custom_target(nurvo_fuzz_targets)
endif()

function(nurvo_fuzz name)
  if(NOT NURVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBS} nurvo::options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(nurvo_fuzz_targets ${name})
endfunction()
