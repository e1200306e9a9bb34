
# The headers every test file reads, parsed once a test executable instead of
# once a file: parsing GoogleTest's and the standard library's took about a
# third of compiling a test file.
function(tovira_test_headers target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <functional>
                            <map> <memory> <optional> <set> <sstream> <string> <thread> <variant> <vector>)
endfunction()

# The standard headers most of the libraries' files read, parsed once a
# library instead of once a file: a seventh of the libraries' compile time.
function(tovira_library_headers target)
  target_precompile_headers(${target} PRIVATE <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem>
                            <functional> <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <string>
                            <string_view> <system_error> <utility> <vector>)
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

