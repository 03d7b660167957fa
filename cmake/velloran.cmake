# Build helpers shared by every library of the project.

# Two precompiled headers, built once: the standard library and fmt for every target, and
# GoogleTest on top for the tests. Every target reuses one of them, so no file parses those
# headers again. Reuse needs identical compile flags, which the global options guarantee.
function(velloran_precompiled_headers)
  if(NOT VELLORAN_PCH)
    return()
  endif()
  add_library(velloran_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(velloran_pch PRIVATE fmt::fmt)
  target_precompile_headers(velloran_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/common.hpp)
  set_target_properties(velloran_pch PROPERTIES UNITY_BUILD OFF)
  if(VELLORAN_TESTS)
    add_library(velloran_pch_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp)
    target_link_libraries(velloran_pch_tests PRIVATE fmt::fmt GTest::gmock GTest::gtest)
    target_precompile_headers(velloran_pch_tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/tests.hpp)
    target_compile_options(velloran_pch_tests PRIVATE ${VELLORAN_TEST_OPTIMIZE})
    set_target_properties(velloran_pch_tests PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# velloran_build_rules(TARGET [TEST]): the shared precompiled header for a target, and for
# test programs the test optimisation level.
function(velloran_build_rules target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    target_compile_options(${target} PRIVATE ${VELLORAN_TEST_OPTIMIZE})
  endif()
  if(NOT VELLORAN_PCH)
    return()
  endif()
  if(ARG_TEST)
    target_precompile_headers(${target} REUSE_FROM velloran_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM velloran_pch)
  endif()
endfunction()

# velloran_library(NAME [PART dir] [EXCLUDE dirs...] [DEPS targets...] [TEST_DEPS targets...]
#                  [THREAD_TESTS gtest-filter] [TEST_TIMEOUT seconds])
# A static library from <dir>/src/**.cpp with public headers in <dir>/include,
# and, when <dir>/tests holds sources, one test executable NAME_tests. A library with no
# sources yet is an INTERFACE target. PART builds a second target of the same folder from
# src/<PART> and tests/<PART> only; EXCLUDE leaves such subfolders out of the first one.
function(velloran_library name)
  cmake_parse_arguments(ARG "" "PART;THREAD_TESTS;TEST_TIMEOUT" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT ARG_TEST_TIMEOUT)
    set(ARG_TEST_TIMEOUT 120)
  endif()
  set(src_dir ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(ARG_PART)
    set(src_dir ${src_dir}/${ARG_PART})
    set(test_dir ${test_dir}/${ARG_PART})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src_dir}/*.cpp)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  foreach(part IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/src/${part}/")
    list(FILTER tests EXCLUDE REGEX "/tests/${part}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    velloran_build_rules(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(VELLORAN_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    velloran_build_rules(${name}_tests TEST)
    target_include_directories(${name}_tests PRIVATE ${test_dir})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      TEST_DATA_DIR="${test_dir}/data")
    if(ARG_THREAD_TESTS)
      # Tests of THREAD_TESTS carry the label `threads`, which the ThreadSanitizer build runs.
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "-${ARG_THREAD_TESTS}"
                           PROPERTIES TIMEOUT ${ARG_TEST_TIMEOUT})
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_FILTER "${ARG_THREAD_TESTS}"
                           PROPERTIES TIMEOUT ${ARG_TEST_TIMEOUT} LABELS threads)
      velloran_thread_program(${name}_tests)
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${ARG_TEST_TIMEOUT})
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
  velloran_build_rules(${target})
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
  velloran_build_rules(${name}_tests TEST)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_tests PRIVATE ${modules} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}/data")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
endfunction()

# velloran_thread_program(TARGET): a test program whose `threads`-labelled cases the
# ThreadSanitizer build runs; the target thread_tests builds every such program.
function(velloran_thread_program target)
  if(NOT TARGET thread_tests)
    add_custom_target(thread_tests)
  endif()
  add_dependencies(thread_tests ${target})
endfunction()

# velloran_thread_tests(NAME SOURCES files... [DEPS targets...])
# A test program whose cases start threads: its tests carry the label "threads", and the
# target thread_tests builds every such program (the ThreadSanitizer build runs only these).
function(velloran_thread_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VELLORAN_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  velloran_build_rules(${name} TEST)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 LABELS threads)
  velloran_thread_program(${name})
endfunction()
