
# The code of the tests themselves is compiled once and runs for moments, so it
# is optimised lightly: -O1 takes a fifth less time to compile than -O2, and
# the code under test keeps the libraries' own flags. All of it is compiled as
# position-independent, as Qt asks of the executables that use it, so that
# every test target can read one set of precompiled headers.
function(tovira_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1> -fPIC)
endfunction()

# The headers every test file reads, parsed once instead of once a file
# (parsing GoogleTest's and the standard library's took about a third of
# compiling a test file). GCC reads precompiled headers only where the macros
# they were built with are defined alike, so the test executables, which
# share theirs, read the one set tovira_test_header_host builds; a target
# whose macros differ builds its own (OWN).
set(TOVIRA_TEST_HEADERS <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory>
                        <optional> <set> <sstream> <string> <thread> <variant> <vector>)
function(tovira_test_headers target)
  cmake_parse_arguments(ARG "OWN" "" "" ${ARGN})
  tovira_test_code(${target})
  if(ARG_OWN)
    target_precompile_headers(${target} PRIVATE ${TOVIRA_TEST_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM tovira_test_header_host)
  endif()
endfunction()

# The standard headers most of the libraries' files read, parsed once instead
# of once a file (a seventh of the libraries' compile time), and built once, by
# the base library, for every library whose macros match its own. The Linux
# layer (whose sound server library defines _REENTRANT) and the Qt layer
# (compiled position-independent, as Qt asks) build their own.
function(tovira_library_headers target)
  if(target MATCHES "^tovira_(base|platform_linux|qt)$")
    target_precompile_headers(${target} PRIVATE <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem>
                              <functional> <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <string>
                              <string_view> <system_error> <utility> <vector>)
  else()
    target_precompile_headers(${target} REUSE_FROM tovira_base)
  endif()
endfunction()

# One GoogleTest executable per library, from tests/<folder>/*.cpp.
function(tovira_tests target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # The Linux layer's tests keep one folder per service, as its sources do.
  if(folder STREQUAL "platform/linux")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  tovira_test_headers(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TOVIRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

