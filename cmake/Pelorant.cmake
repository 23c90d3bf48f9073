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
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 1200)
endfunction()
