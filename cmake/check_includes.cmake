# Refuses an #include in src/ that the module layering of cmake/modules.cmake
# does not allow, naming the file and the include. Run at configure time and
# as a test: cmake -DROOT=<source dir> [-DMODULES=<lists>] -P cmake/check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
# MODULES, the lists to check against, defaults to ROOT's own.
if(NOT MODULES)
  set(MODULES ${ROOT}/cmake/modules.cmake)
endif()
include(${MODULES})

# The module a path under src/ belongs to: its folder's, src/ dropped and each
# further / written _. Every module is exactly one folder.
function(stripconv_module_of path out)
  get_filename_component(folder "${path}" DIRECTORY)
  string(REGEX REPLACE "^src/" "" folder "${folder}")
  string(REPLACE "/" "_" module "${folder}")
  set(${out} ${module} PARENT_SCOPE)
endfunction()

# A function, so that its variables stay out of the project that includes it.
function(stripconv_check_includes)
  set(errors)
  set(earlier)
  foreach(module IN LISTS STRIPCONV_MODULES)
    foreach(dep IN LISTS STRIPCONV_${module}_DEPENDS)
      if(NOT dep IN_LIST earlier)
        list(APPEND errors "module ${module} depends on ${dep}, which is not listed before it")
      endif()
    endforeach()
    list(APPEND earlier ${module})
    foreach(source IN LISTS STRIPCONV_${module}_SOURCES)
      stripconv_module_of(${source} folder_module)
      if(NOT folder_module STREQUAL module)
        list(APPEND errors "${source} is listed in module ${module} but lies in the folder of ${folder_module}")
      endif()
    endforeach()
  endforeach()

  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
  foreach(file IN LISTS files)
    stripconv_module_of(${file} module)
    if(NOT module IN_LIST STRIPCONV_MODULES)
      get_filename_component(folder "${file}" DIRECTORY)
      list(APPEND errors "${file}: ${folder} is not a module of cmake/modules.cmake")
      continue()
    endif()
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(NOT EXISTS ${ROOT}/src/${included})
        continue()  # the public header, or a generated one
      endif()
      stripconv_module_of(src/${included} target)
      if(NOT target STREQUAL module AND NOT target IN_LIST STRIPCONV_${module}_DEPENDS)
        list(APPEND errors "${file} includes \"${included}\": ${module} may not depend on ${target}")
      endif()
    endforeach()
  endforeach()

  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "the module layering is broken:\n  ${text}")
  endif()
endfunction()

stripconv_check_includes()
