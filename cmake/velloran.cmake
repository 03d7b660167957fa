# Build helpers shared by every library of the project.

# velloran_library(NAME [DEPS targets...])
# A static library from <dir>/src/**.cpp with public headers in <dir>/include,
# and, when <dir>/tests holds sources, one test executable NAME_tests.
function(velloran_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(VELLORAN_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
    endif()
  endif()
endfunction()

# velloran_module(NAME [FLAT] [DEPS targets...])
# One engine module: the object files of src/NAME/**.cpp (only src/NAME/*.cpp when FLAT,
# for a module whose subfolders are modules of their own, e.g. app and app/backend).
# The target is velloran_NAME with "/" turned into "_". Modules compile on their own,
# so one module's unfinished sources never break another's tests.
function(velloran_module name)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" target velloran_${name})
  if(ARG_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  endif()
  if(NOT sources)
    message(WARNING "engine module ${name} has no sources yet")
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE velloran_headers ${ARG_DEPS})
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PUBLIC velloran_headers ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELLORAN_MODULES ${target})
endfunction()

# velloran_test(NAME MODULES m... [DEPS targets...])
# One engine test executable from tests/NAME/**.cpp, linked with just the modules it needs.
function(velloran_test name)
  cmake_parse_arguments(ARG "" "" "MODULES;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    message(WARNING "test suite ${name} has no sources yet")
    return()
  endif()
  set(modules)
  foreach(m IN LISTS ARG_MODULES)
    list(APPEND modules velloran_${m})
  endforeach()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_tests PRIVATE ${modules} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}/data")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
endfunction()
