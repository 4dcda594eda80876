# The converter's modules, bottom of the pipeline first: each one's sources and
# the modules it may include and link. A module may depend only on modules
# listed before it, so the graph has no cycle. The main build, the fuzz build
# and the include check all read these lists.
#
# Files inside a folder belong to the module named after it, src/ dropped and
# each further / written _ (src/strip/core is strip_core).

set(STRIPCONV_MODULES io math base model strip_core strip_genetic strip_optimize strip_reference strip skeleton
  simplify mesh app import cli api)

set(STRIPCONV_io_SOURCES src/io/binary_file.cpp src/io/commit_journal.cpp src/io/file_set_commit.cpp src/io/output_path.cpp)
list(APPEND STRIPCONV_io_SOURCES src/io/escaped_text.cpp)
set(STRIPCONV_io_DEPENDS)

set(STRIPCONV_math_SOURCES src/math/matrix4.cpp src/math/vector3.cpp)
set(STRIPCONV_math_DEPENDS)

set(STRIPCONV_base_SOURCES src/base/triple_table.cpp)
set(STRIPCONV_base_DEPENDS)

set(STRIPCONV_model_SOURCES
  src/model/frame_buffer_area.cpp src/model/model_file.cpp src/model/tim_decode.cpp src/model/tim_texture.cpp)
list(APPEND STRIPCONV_model_SOURCES src/model/model_writer.cpp)
set(STRIPCONV_model_DEPENDS io math)

# The strip stage is five modules, one per folder: the core that both modes
# share, the genetic search (the default), the optimizer (--optimize), the
# literal reference search of the tests and the benchmark, and on top the
# strip set that picks the mode. Other modules may depend only on strip, so
# they include its façade, its options and its figures and nothing below.
set(STRIPCONV_strip_core_SOURCES
  src/strip/core/strip_pieces.cpp src/strip/core/strip_schedule.cpp src/strip/core/strip_thread_pool.cpp
  src/strip/core/triangle_admission.cpp src/strip/core/vertex_cache.cpp)
set(STRIPCONV_strip_core_DEPENDS base)

set(STRIPCONV_strip_genetic_SOURCES
  src/strip/genetic/chain_count.cpp src/strip/genetic/decode_kernel.cpp src/strip/genetic/edge_rank_set.cpp
  src/strip/genetic/strip_builder.cpp src/strip/genetic/strip_decoder.cpp src/strip/genetic/strip_search.cpp)
set(STRIPCONV_strip_genetic_DEPENDS math base strip_core)

set(STRIPCONV_strip_optimize_SOURCES
  src/strip/optimize/optimize_cache.cpp src/strip/optimize/optimize_group_mesh.cpp src/strip/optimize/optimize_group_run.cpp
  src/strip/optimize/optimize_grow_table.cpp src/strip/optimize/optimize_strip_order.cpp
  src/strip/optimize/strip_optimizer.cpp)
list(APPEND STRIPCONV_strip_optimize_SOURCES
  src/strip/optimize/optimize_run_candidates.cpp src/strip/optimize/optimize_run_commit.cpp
  src/strip/optimize/optimize_run_grow_backward.cpp src/strip/optimize/optimize_run_grow_forward.cpp
  src/strip/optimize/optimize_run_residents.cpp src/strip/optimize/optimize_run_score.cpp
  src/strip/optimize/optimize_run_state.cpp)
list(APPEND STRIPCONV_strip_optimize_SOURCES src/strip/optimize/optimize_strip_join.cpp)
list(APPEND STRIPCONV_strip_optimize_SOURCES src/strip/optimize/optimize_small_pieces.cpp)
set(STRIPCONV_strip_optimize_DEPENDS base strip_core)

# Built for the tests and the benchmark only, never the converter.
set(STRIPCONV_strip_reference_SOURCES
  src/strip/reference/strip_reference_decoder.cpp src/strip/reference/strip_reference_scheduler.cpp)
set(STRIPCONV_strip_reference_DEPENDS strip_core strip_genetic)

set(STRIPCONV_strip_SOURCES src/strip/strip_figures.cpp src/strip/strip_options.cpp src/strip/strip_set.cpp)
set(STRIPCONV_strip_DEPENDS math base strip_core strip_genetic strip_optimize)

set(STRIPCONV_skeleton_SOURCES
  src/skeleton/pose_file_reader.cpp src/skeleton/pose_writer.cpp src/skeleton/range_cover.cpp
  src/skeleton/skeleton.cpp)
list(APPEND STRIPCONV_skeleton_SOURCES src/skeleton/skeleton_writer.cpp)
set(STRIPCONV_skeleton_DEPENDS io math base)

# Fewer triangles before the strips; links meshoptimizer.
set(STRIPCONV_simplify_SOURCES src/simplify/mesh_simplify.cpp src/simplify/model_simplify.cpp)
set(STRIPCONV_simplify_DEPENDS math base model skeleton)

set(STRIPCONV_mesh_SOURCES
  src/mesh/mesh_builder.cpp src/mesh/mesh_file_reader.cpp src/mesh/mesh_writer.cpp
  src/mesh/output_assembly.cpp)
set(STRIPCONV_mesh_DEPENDS io math base model strip skeleton simplify)

# One conversion from inputs to committed files, and its reports.
set(STRIPCONV_app_SOURCES
  src/app/convert.cpp src/app/convert_report.cpp src/app/depfile.cpp src/app/progress_bar.cpp
  src/app/run_report.cpp)
set(STRIPCONV_app_DEPENDS io base model strip skeleton simplify mesh)

# Beside app: reads other formats into the converter's inputs. Its target is
# defined in src/import, which adds the import library and the image codecs.
set(STRIPCONV_import_SOURCES
  src/import/child_process.cpp src/import/frame_buffer_packer.cpp src/import/image_load.cpp src/import/import_reply.cpp
  src/import/import_sandbox.cpp src/import/iqm_reader.cpp src/import/iqm_skeleton.cpp
  src/import/normal_generation.cpp
  src/import/obj_materials.cpp src/import/recording_io_system.cpp src/import/rigid_transform.cpp
  src/import/scene_formats.cpp src/import/scene_import.cpp src/import/scene_precheck.cpp
  src/import/scene_skeleton_checks.cpp src/import/scene_textures.cpp src/import/tim_encode.cpp
  src/import/uv_wrap.cpp)
list(APPEND STRIPCONV_import_SOURCES src/import/image_lookup.cpp src/import/scene_fixes.cpp)
set(STRIPCONV_import_DEPENDS io math model skeleton simplify)

# The command line: the converter's own executable, not a library.
set(STRIPCONV_cli_SOURCES src/cli/batch_run.cpp src/cli/cli.cpp src/cli/main.cpp)
set(STRIPCONV_cli_DEPENDS io model strip skeleton simplify app import)

set(STRIPCONV_api_SOURCES src/api/stripconv_api.cpp)
set(STRIPCONV_api_DEPENDS io model skeleton app import)

# The core: the modules below app, that build a mesh and a pose file.
set(STRIPCONV_CORE_MODULES io math base model strip_core strip_genetic strip_optimize strip skeleton simplify mesh)

# Sets OUT to the folder of MODULE under src/.
function(stripconv_module_folder module out)
  string(REPLACE "_" "/" folder "${module}")
  set(${out} src/${folder} PARENT_SCOPE)
endfunction()

# Sets OUT to the sources of the given modules, prefixed with ROOT.
function(stripconv_module_sources out root)
  set(sources)
  foreach(module IN LISTS ARGN)
    foreach(source IN LISTS STRIPCONV_${module}_SOURCES)
      list(APPEND sources ${root}/${source})
    endforeach()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
