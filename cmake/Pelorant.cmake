# Helpers shared by the subsystem folders. Sources are globbed so that a new
# unit needs no edit here; re-run of CMake happens on its own (CONFIGURE_DEPENDS).

# pelorant_sources(VAR DIR): the units of one folder, which is one target;
# subfolders are targets of their own.
function(pelorant_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# pelorant_test(NAME DIR MAIN LIBS...): one GoogleTest executable per test folder.
function(pelorant_test name dir main)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src} ${main})
  target_link_libraries(${name} PRIVATE ${ARGN} test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PELORANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PELORANT_CORPUS_DIR="${PELORANT_CORPUS_DIR}"
    PELORANT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # GoogleTest and, for the window tests, Qt come precompiled (CMake adds
  # -Winvalid-pch, so a header that cannot be used is said).
  get_filename_component(_main_name ${main} NAME)
  if(_main_name STREQUAL "GuiMain.cpp")
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/GuiTestPch.h)
  else()
    target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/TestPch.h)
  endif()
  # Code of the standard headers read from a precompiled header no longer
  # counts as system code, so GCC 12 reports its known false -Warray-bounds
  # and -Wstringop-overflow in std::string's operator+ at -O2; ASan checks
  # the tests' bounds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    # ccache caches objects built against a precompiled header only with
    # this sloppiness; -fpch-preprocess lets it see which header was used.
    find_program(ENV_PROGRAM env REQUIRED)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${ENV_PROGRAM};CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 1200)
endfunction()
