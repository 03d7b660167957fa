# The renderer's shaders. The instance shader's texts are put together from the pieces here by
# a host tool (the same functions the library derives variants with); every text is then
# compiled to SPIR-V per stage, and the library holds each text beside its SPIR-V.
include(${PROJECT_SOURCE_DIR}/cmake/gpu.cmake)

set(veda_shader_src ${CMAKE_CURRENT_SOURCE_DIR}/shaders)
set(veda_shader_gen ${CMAKE_CURRENT_BINARY_DIR}/veda_shader_texts)
file(MAKE_DIRECTORY ${veda_shader_gen})

add_executable(veda_shader_compose ${veda_shader_src}/compose.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/src/render/shader_text.cpp)
target_include_directories(veda_shader_compose PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
set_target_properties(veda_shader_compose PROPERTIES UNITY_BUILD OFF)

set(veda_composed)
set(veda_pinned pinned_box pinned_shadow pinned_glyph pinned_image
                pinned_box_full pinned_shadow_full pinned_glyph_full pinned_image_full
                pinned_layer pinned_layer_full pinned_box_bordered)
foreach(program uber voduvoze subpixel uber_springs ${veda_pinned})
  list(APPEND veda_composed ${veda_shader_gen}/${program}.vert ${veda_shader_gen}/${program}.frag)
endforeach()
add_custom_command(
  OUTPUT ${veda_composed} ${veda_shader_gen}/texts.inc
  COMMAND veda_shader_compose ${veda_shader_src} ${veda_shader_gen}
  DEPENDS veda_shader_compose ${veda_shader_src}/clip.glsl ${veda_shader_src}/uber.glsl
          ${veda_shader_src}/outline.glsl ${veda_shader_src}/dual_fs.glsl ${veda_shader_src}/springs.glsl
  COMMENT "Composing the instance shader's texts"
  VERBATIM)

set(veda_pinned_files)
foreach(program ${veda_pinned})
  list(APPEND veda_pinned_files ${veda_shader_gen}/${program}.vert=vs ${veda_shader_gen}/${program}.frag=fs)
endforeach()
add_library(veda_shader_programs STATIC)
target_link_libraries(veda_shader_programs PUBLIC gpu)
gpu_add_shaders(veda_shader_programs FILES
  ${veda_shader_gen}/uber.vert=vs ${veda_shader_gen}/uber.frag=fs
  ${veda_shader_gen}/voduvoze.vert=vs ${veda_shader_gen}/voduvoze.frag=fs
  ${veda_shader_gen}/subpixel.vert=vs ${veda_shader_gen}/subpixel.frag=fs
  ${veda_shader_gen}/uber_springs.vert=vs_springs ${veda_shader_gen}/uber_springs.frag=fs
  ${veda_pinned_files}
  ${veda_shader_src}/corners.vert=vs ${veda_shader_src}/corners.frag=fs
  ${veda_shader_src}/straight_alpha.vert=vs ${veda_shader_src}/straight_alpha.frag=fs
  ${veda_shader_src}/layer_gaussian.vert=vs ${veda_shader_src}/layer_gaussian.frag=fs
  ${veda_shader_src}/backdrop_blur.vert=vs ${veda_shader_src}/backdrop_down.frag=fs_down
  ${veda_shader_src}/backdrop_up.frag=fs_up
  ${veda_shader_src}/backdrop_composite.vert=vs ${veda_shader_src}/backdrop_composite.frag=fs)

target_link_libraries(veda_render PUBLIC gpu PRIVATE veda_shader_programs)
target_include_directories(veda_render PRIVATE ${veda_shader_gen}
                                        ${CMAKE_CURRENT_BINARY_DIR}/veda_shader_programs_shaders)
# texts.inc must exist before the library's sources compile.
add_custom_target(veda_shader_texts DEPENDS ${veda_shader_gen}/texts.inc)
add_dependencies(veda_render veda_shader_texts)
