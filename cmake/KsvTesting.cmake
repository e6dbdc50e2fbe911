# ksv_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
# One GoogleTest executable. Native builds register each test case with ctest;
# cross builds register the executable as one test, run through the emulator
# (Wine), because each discovery run under Wine would cost a Wine start.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  # Wine maps the Linux root to drive Z:.
  set(KSV_HOST_PATH_PREFIX "Z:")
else()
  set(KSV_HOST_PATH_PREFIX "")
endif()

function(ksv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KSV_SOURCE_DIR="${KSV_HOST_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
    KSV_TESTDATA_DIR="${KSV_HOST_PATH_PREFIX}${CMAKE_SOURCE_DIR}/tests/data")
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
