# The renderer's pixel tests on lavapipe: a program of their own, run with the GPU library's
# suppressions for leaks and races inside the driver.
if(VELLORAN_TESTS)
  find_package(SDL2 REQUIRED)
  find_package(X11 REQUIRED)
  file(GLOB veda_gpu_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu/*.cpp)
  # The optimized pass runs the renderer's own cases, on the renderer alone. The window, overlay
  # and drag-picture cases need the whole framework compiled a second time (half of that pass's
  # build) and meet the same goldens in the sanitized build.
  set(veda_gpu_test_framework veda veda_testkit platform_ui)
  if(VELLORAN_EXACT_PASS)
    list(FILTER veda_gpu_test_sources EXCLUDE REGEX "/(real_window|real_overlay|drag_snapshot)_test\\.cpp$")
    set(veda_gpu_test_framework veda_render)
  endif()
  add_executable(veda_gpu_tests ${veda_gpu_test_sources})
  velloran_build_rules(veda_gpu_tests TEST)
  # Descriptors are written with designated initializers that leave the rest at their defaults.
  target_compile_options(veda_gpu_tests PRIVATE -Wno-missing-field-initializers)
  target_include_directories(veda_gpu_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/gpu
                             ${PROJECT_SOURCE_DIR}/libs/gpu/tests/include)
  target_link_libraries(veda_gpu_tests PRIVATE ${veda_gpu_test_framework} gpu base_golden PNG::PNG SDL2::SDL2 X11::X11 X11::Xtst X11::Xfixes
                        ${CMAKE_DL_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(veda_gpu_tests PRIVATE GPU_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/window"
                             GPU_TEST_OUT_DIR="${CMAKE_BINARY_DIR}/golden-out")
  # X11's macros stay in the files that need them, which start with tests/gpu/x11_prelude.hpp.
  velloran_x11_batch(veda_gpu_tests tests/gpu/real_window_test.cpp tests/gpu/real_overlay_test.cpp)
  # An overlay's window shape, read as another client reads it.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VEDA_TEST_XCB_SHAPE REQUIRED IMPORTED_TARGET xcb xcb-shape)
  target_link_libraries(veda_gpu_tests PRIVATE PkgConfig::VEDA_TEST_XCB_SHAPE)
  velloran_gtest(veda_gpu_tests TIMEOUT 300 ENVIRONMENT ${GPU_DRIVER_TEST_ENVIRONMENT})
endif()
