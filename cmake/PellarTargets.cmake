# pellar_library(NAME <target> [DEPS <targets...>] [TEST_DEPS <targets...>]
#                [TEST_RESOURCE_LOCK <names...>])
#
# One library per folder:
#   include/   public headers (added to the include path of dependents)
#   src/       sources, found recursively; a folder without sources is header-only
#   tests/     GoogleTest sources, one executable <target>_tests, registered with CTest
#   bench/     Google Benchmark sources, one executable <target>_bench
#   fuzz/      one libFuzzer target per source file, built only with PELLAR_FUZZ
#
# TEST_RESOURCE_LOCK keeps the suite's tests from running at the same time as other tests
# holding the same lock (for example tests that stop and restart a shared broker).
set(PELLAR_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# The warning and sanitizer options of every target of ours.
function(pellar_compile_options target)
  target_compile_options(${target} PRIVATE ${PELLAR_WARNINGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Coroutine frames trip false positives in these two on g++ 12.
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete -Wno-maybe-uninitialized)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # Optimized, g++ 12 takes std::string's own copies, once inlined into our code, for
    # overlapping or out-of-bounds accesses (GCC bugs 105329 and 105651). Which files trip it
    # follows the inliner, not the code: the precompiled headers moved some.
    target_compile_options(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-Wno-restrict;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-array-bounds>")
  endif()
  if(PELLAR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${target} PRIVATE -fno-sanitize=function)
    endif()
  endif()
endfunction()

include(PellarPrecompiledHeaders)

# The options above, the shared precompiled header of the target's kind and, with
# PELLAR_UNITY_BUILD, batches of sources compiled as one translation unit: the sources of a
# target then share their anonymous namespaces, so the names declared there must differ.
function(pellar_apply_options target)
  pellar_compile_options(${target})
  pellar_use_precompiled_headers(${target})
  if(PELLAR_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PELLAR_UNITY_BUILD_BATCH_SIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ keeps this warning for types defined in headers, which several translation units
      # may define alike; in a batch every source is included, so it would flag each source's
      # own anonymous-namespace types (and coroutine frames that hold them). The builds
      # without batches (asan) still check it.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(pellar_library)
  cmake_parse_arguments(PL "" "NAME" "DEPS;TEST_DEPS;TEST_RESOURCE_LOCK" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/src/*.cpp" "${dir}/src/*.cc")
  if(sources)
    add_library(${PL_NAME} STATIC ${sources})
    target_include_directories(${PL_NAME} PUBLIC "${dir}/include" PRIVATE "${dir}/src")
    target_link_libraries(${PL_NAME} PUBLIC ${PL_DEPS})
    pellar_apply_options(${PL_NAME})
  else()
    add_library(${PL_NAME} INTERFACE)
    target_include_directories(${PL_NAME} INTERFACE "${dir}/include")
    target_link_libraries(${PL_NAME} INTERFACE ${PL_DEPS})
  endif()

  if(PELLAR_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
    if(tests)
      add_executable(${PL_NAME}_tests ${tests})
      target_include_directories(${PL_NAME}_tests PRIVATE "${dir}/tests" "${dir}/src")
      target_link_libraries(${PL_NAME}_tests PRIVATE ${PL_NAME} ${PL_TEST_DEPS} GTest::gmock GTest::gtest GTest::gmock_main)
      if(TARGET pellar_test_support AND NOT PL_NAME STREQUAL "pellar_test_support")
        target_link_libraries(${PL_NAME}_tests PRIVATE pellar_test_support)
      endif()
      target_compile_definitions(${PL_NAME}_tests PRIVATE PELLAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PELLAR_TEST_DIR="${dir}/tests")
      pellar_apply_options(${PL_NAME}_tests)
      set(test_properties ENVIRONMENT "PELLAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
      if(PL_TEST_RESOURCE_LOCK)
        list(JOIN PL_TEST_RESOURCE_LOCK "\\;" locks)
        list(APPEND test_properties RESOURCE_LOCK "${locks}")
      endif()
      gtest_discover_tests(${PL_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${test_properties})
    endif()
  endif()

  if(PELLAR_BUILD_BENCHMARKS)
    file(GLOB_RECURSE benches CONFIGURE_DEPENDS "${dir}/bench/*.cpp")
    if(benches)
      add_executable(${PL_NAME}_bench ${benches})
      target_link_libraries(${PL_NAME}_bench PRIVATE ${PL_NAME} benchmark::benchmark benchmark::benchmark_main)
      pellar_apply_options(${PL_NAME}_bench)
    endif()
  endif()

  if(PELLAR_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS "${dir}/fuzz/*.cpp")
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname "${f}" NAME_WE)
      add_executable(fuzz_${fname} "${f}")
      target_link_libraries(fuzz_${fname} PRIVATE ${PL_NAME})
      target_compile_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined)
      set_property(GLOBAL APPEND PROPERTY PELLAR_FUZZ_TARGETS fuzz_${fname})
    endforeach()
  endif()
endfunction()
