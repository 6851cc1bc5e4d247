# What `cmake --install` puts in place: the six programs and their manual
# pages, the library (static and shared), its public headers, a pkg-config
# file and a CMake package configuration.
include(CMakePackageConfigHelpers)

set(TW_PROGRAMS photoreel pixelreel indexreel scanreel stillreel clickreel letterreel)
install(TARGETS ${TW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program ${TW_PROGRAMS})
  install(FILES ${PROJECT_SOURCE_DIR}/src/${program}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set_target_properties(tagwright_shared PROPERTIES EXPORT_NAME tagwright)
install(TARGETS tagwright_static tagwright_shared EXPORT tagwrightTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tagwright DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tagwright)
install(EXPORT tagwrightTargets NAMESPACE tagwright:: DESTINATION ${TW_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tagwrightConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tagwrightConfig.cmake INSTALL_DESTINATION ${TW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tagwrightConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tagwrightConfig.cmake ${PROJECT_BINARY_DIR}/tagwrightConfigVersion.cmake
  DESTINATION ${TW_CMAKE_DIR})

# The prefix is found from the file's own place, so the tree works wherever
# --prefix puts it.
file(RELATIVE_PATH TW_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TW_PC_PREFIX_FROM_PCDIR "${TW_PC_PREFIX_FROM_PCDIR}")
set(TW_PC_EXTRA_LIBS "")
if(TAGWRIGHT_SANITIZE)
  # A sanitized library needs the sanitizer runtimes in whatever links it.
  set(TW_PC_EXTRA_LIBS " -fsanitize=address,undefined")
endif()
if(TAGWRIGHT_FREETYPE)
  set(TW_PC_FREETYPE " freetype2")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tagwright.pc.in ${PROJECT_BINARY_DIR}/tagwright.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tagwright.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
