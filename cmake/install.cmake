# cmake --install: the three tools with their man pages, the library with its
# header, and the CMake package that finds them (stripconv::stripconv, the
# library; stripconv::stripconv-cli, the command line; stripconv_add_model).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(STRIPCONV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/stripconv)

set_target_properties(stripconv PROPERTIES EXPORT_NAME stripconv-cli)
add_executable(stripconv::stripconv-cli ALIAS stripconv)
add_executable(stripconv::stripconv-inspect ALIAS stripconv-inspect)
add_executable(stripconv::stripconv-export ALIAS stripconv-export)

# The library is static: the module libraries it is built from go with it.
install(TARGETS stripconv_api stripconv_import stripconv_app stripconv_core
                stripconv_io stripconv_math stripconv_base stripconv_model stripconv_strip_core
                stripconv_strip_genetic stripconv_strip_optimize stripconv_strip
                stripconv_skeleton stripconv_simplify stripconv_mesh
        EXPORT stripconvTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS stripconv stripconv-inspect stripconv-export
        EXPORT stripconvTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/stripconv/stripconv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/stripconv)
# The pages carry the version in their title line as written, so that
# `man -l man/stripconv.1` reads right in the source tree too; a version
# raised here without them stops the configuration.
foreach(page stripconv stripconv-inspect stripconv-export)
  file(STRINGS man/${page}.1 title LIMIT_COUNT 1)
  if(NOT title MATCHES "\"stripconv ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${page}.1: its title line names another version than ${PROJECT_VERSION}: ${title}")
  endif()
  install(FILES man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(EXPORT stripconvTargets NAMESPACE stripconv:: DESTINATION ${STRIPCONV_CMAKE_DIR})
configure_package_config_file(cmake/stripconvConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/stripconvConfig.cmake
  INSTALL_DESTINATION ${STRIPCONV_CMAKE_DIR})
# Before 1.0 a minor version may change the API.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/stripconvConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/stripconvConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/stripconvConfigVersion.cmake
              cmake/stripconv_add_model.cmake cmake/stripconv_fix_depfile.cmake
        DESTINATION ${STRIPCONV_CMAKE_DIR})

# The same function for a project that builds stripconv as a subproject.
include(cmake/stripconv_add_model.cmake)
