# Helpers to declare tests, benchmarks and fuzz targets the same way in every folder.
if(VX_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

# intercept_tls_get_addr=0: the sanitizer runtime can take a dynamic TLS block of a library loaded at run
# time for one of an old glibc and crash the leak check at exit reading its bounds; it never scans this
# glibc's blocks, so the leak check loses nothing.
set(VX_TEST_ENV
  "POCL_CACHE_DIR=${PROJECT_BINARY_DIR}/pocl-cache"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/sanitizers/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1")

# vx_unity_build(target): compiles the target's sources a few at a time in one translation unit. Most of
# a test file's compile time is parsing the headers it shares with its neighbours, so this roughly
# quarters the cost of a test program. A file that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION.
option(VX_UNITY "Build test programs in unity batches" ON)
function(vx_unity_build target)
  if(NOT VX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # A fixture in an unnamed namespace of an included file is fine; GCC only warns because the file is
  # no longer the main file of the unit.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# vx_add_test(name SOURCES a.cpp... [LIBS ...] [ENV VAR=value...] [LABELS ...] [ARGS ...])
# One executable, one ctest entry. Label "threads" marks tests that also run under ThreadSanitizer.
function(vx_add_test name)
  if(NOT VX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  vx_unity_build(${name})
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VX_TEST_ENV};${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# vx_add_test_entry(name TARGET exe [ENV ...] [LABELS ...] [ARGS ...])
# A further ctest entry for an existing test executable, e.g. under another environment.
function(vx_add_test_entry name)
  if(NOT VX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TARGET" "ENV;LABELS;ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_TARGET} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VX_TEST_ENV};${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# vx_add_bench(name SOURCES ... [LIBS ...]): a Google Benchmark program run by scripts/bench.
function(vx_add_bench name)
  if(NOT VX_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# vx_add_fuzzer(name SOURCES ... [LIBS ...] CORPUS dir)
# With VX_FUZZ (clang): a libFuzzer binary in fuzz/. Always: a ctest entry that replays the corpus
# through the same entry point, so the normal test run keeps every saved input passing.
function(vx_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    set_property(GLOBAL APPEND PROPERTY VX_FUZZERS "${name}|${F_CORPUS}")
  elseif(VX_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT "${VX_TEST_ENV}")
  endif()
endfunction()

# Written at the end of configuration: the fuzz targets and their corpus folders, for scripts/test --fuzz.
function(vx_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY VX_FUZZERS)
  list(JOIN fuzzers "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers.txt "${text}\n")
endfunction()
