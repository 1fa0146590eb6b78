# tarvo_module(<name> [DEPS targets...] [TEST_DEPS targets...] [TEST_TIMEOUT seconds])
#
# Builds the folder it is called from as one static library named <name>:
# every *.cpp except *_test.cpp. The *_test.cpp files become one GoogleTest
# executable <name>_tests registered with CTest. Headers are included from the
# project root ("host/screen/text_screen.h"). Each test may run TEST_TIMEOUT
# seconds (300 unless given) before CTest stops it.
function(tarvo_module name)
  cmake_parse_arguments(M "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_TEST_TIMEOUT)
    set(M_TEST_TIMEOUT 300)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(TARVO_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      TARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TARVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${M_TEST_TIMEOUT} LABELS ${name})
  endif()
endfunction()
