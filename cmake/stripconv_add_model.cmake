# stripconv_add_model(<target> SOURCE <scene or model export> [SKELETON <file>]
#                     OUTPUT <base> [POSE] [OPTIMIZE] [OPTIONS <argument>...])
#
# Converts SOURCE at build time into <base>.dsm, and into <base>.dbp as well
# with a SKELETON, or with POSE for a scene that has bones (a scene's bones
# are only known when it is read, so say so: the build fails at once, with
# what to add or remove, when POSE does not match the scene). <target> builds
# in ALL.
# SOURCE and SKELETON are taken relative to the current source folder,
# OUTPUT to the current binary folder. OPTIONS go to stripconv as they are
# (--jobs 1, --scale 2, --texture-depth 8, --model-export, ...).
# OPTIONS --max-triangles 5000 (or --simplify 0.5) converts a dense scan.
#
# A depfile lists every file the conversion read (the scene, its .mtl and
# .bin files, its images), so a changed texture reconverts only its model.
# The target's properties STRIPCONV_MESH and STRIPCONV_POSE give the paths of
# the files made (STRIPCONV_POSE is empty without a pose).
set(_STRIPCONV_FIX_DEPFILE ${CMAKE_CURRENT_LIST_DIR}/stripconv_fix_depfile.cmake)

function(stripconv_add_model target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "POSE;OPTIMIZE" "SOURCE;SKELETON;OUTPUT" "OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "stripconv_add_model(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCE OR NOT arg_OUTPUT)
    message(FATAL_ERROR "stripconv_add_model(${target}): SOURCE and OUTPUT are required")
  endif()

  cmake_path(ABSOLUTE_PATH arg_SOURCE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
             NORMALIZE OUTPUT_VARIABLE source)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
             NORMALIZE OUTPUT_VARIABLE base)
  cmake_path(GET base PARENT_PATH folder)
  set(inputs ${source})
  set(outputs ${base}.dsm)
  set(pose "")
  if(arg_SKELETON)
    cmake_path(ABSOLUTE_PATH arg_SKELETON BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               NORMALIZE OUTPUT_VARIABLE skeleton)
    list(APPEND inputs ${skeleton})
  endif()
  if(arg_SKELETON OR arg_POSE)
    set(pose ${base}.dbp)
    list(APPEND outputs ${pose})
  endif()
  # The outputs are declared here, so the run must write exactly these: a
  # scene whose bones do not match POSE fails with what to add or remove.
  set(flags "")
  if(arg_POSE AND NOT arg_SKELETON)
    list(APPEND flags --pose yes)
  elseif(NOT arg_POSE AND NOT arg_SKELETON)
    list(APPEND flags --pose no)
  endif()
  if(arg_OPTIMIZE)
    list(APPEND flags --optimize)
  endif()

  # CMake reads a depfile back before Ninja sees it; see the script.
  set(fix_depfile "")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(fix_depfile COMMAND ${CMAKE_COMMAND} -DDEPFILE=${base}.d -P ${_STRIPCONV_FIX_DEPFILE})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND stripconv::stripconv-cli --depfile ${base}.d ${flags} ${arg_OPTIONS} -- ${inputs} ${base}
    ${fix_depfile}
    DEPENDS ${inputs} stripconv::stripconv-cli
    DEPFILE ${base}.d
    COMMENT "Converting ${arg_SOURCE}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set_target_properties(${target} PROPERTIES STRIPCONV_MESH ${base}.dsm STRIPCONV_POSE "${pose}")
endfunction()
