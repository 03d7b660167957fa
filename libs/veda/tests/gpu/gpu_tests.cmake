# The renderer's pixel tests on lavapipe: a program of their own, run with the GPU library's
# suppressions for leaks and races inside the driver.
if(VELLORAN_TESTS)
  file(GLOB veda_gpu_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu/*.cpp)
  add_executable(veda_gpu_tests ${veda_gpu_test_sources})
  velloran_build_rules(veda_gpu_tests TEST)
  # Descriptors are written with designated initializers that leave the rest at their defaults.
  target_compile_options(veda_gpu_tests PRIVATE -Wno-missing-field-initializers)
  target_include_directories(veda_gpu_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu)
  target_link_libraries(veda_gpu_tests PRIVATE veda gpu ${CMAKE_DL_LIBS} GTest::gmock GTest::gtest_main)
  velloran_gtest(veda_gpu_tests TIMEOUT 300 ENVIRONMENT ${GPU_DRIVER_TEST_ENVIRONMENT})
endif()
