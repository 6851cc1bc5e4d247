# What `cmake --install` puts in place, in two components: `programs` (the
# seven programs, their manual pages and bash completions) and `library` (the static library,
# with BUILD_SHARED_LIBS the shared one and its links too, the public
# headers, a pkg-config file, a CMake package configuration, the API
# reference and the examples), so that a package can take one without the
# other (`cmake --install build --component library`).
include(CMakePackageConfigHelpers)

set(TW_PROGRAMS photoreel pixelreel indexreel scanreel stillreel clickreel letterreel)
install(TARGETS ${TW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Each program prints its completion script from its own option table
# (--bash-completion), so the script cannot fall behind the options; the
# build writes it, bash-completion's directory takes it.
set(TW_COMPLETION_DIR ${PROJECT_BINARY_DIR}/completions)
set(TW_COMPLETIONS)
foreach(program ${TW_PROGRAMS})
  install(FILES ${PROJECT_SOURCE_DIR}/src/${program}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT programs)
  add_custom_command(OUTPUT ${TW_COMPLETION_DIR}/${program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_COMPLETION_DIR}
    COMMAND $<TARGET_FILE:${program}> --bash-completion > ${TW_COMPLETION_DIR}/${program}
    DEPENDS ${program} VERBATIM)
  list(APPEND TW_COMPLETIONS ${TW_COMPLETION_DIR}/${program})
endforeach()
add_custom_target(completions ALL DEPENDS ${TW_COMPLETIONS})
install(FILES ${TW_COMPLETIONS} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  COMPONENT programs)
# scanreel's JSON form, which its manual page points to.
install(FILES ${PROJECT_SOURCE_DIR}/docs/json.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tagwright
  COMPONENT programs)

# tagwright::tagwright is the shared library where there is one;
# tagwright::tagwright_static is always there.
if(BUILD_SHARED_LIBS)
  set_target_properties(tagwright_shared PROPERTIES EXPORT_NAME tagwright)
endif()
install(TARGETS ${TAGWRIGHT_INSTALLED_LIBS} EXPORT tagwrightTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tagwright DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT library)

set(TW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tagwright)
install(EXPORT tagwrightTargets NAMESPACE tagwright:: DESTINATION ${TW_CMAKE_DIR} COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tagwrightConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tagwrightConfig.cmake INSTALL_DESTINATION ${TW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tagwrightConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tagwrightConfig.cmake ${PROJECT_BINARY_DIR}/tagwrightConfigVersion.cmake
  DESTINATION ${TW_CMAKE_DIR} COMPONENT library)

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
set(TW_PC_PRIVATE_REQUIRES "libjpeg")
if(TAGWRIGHT_FREETYPE)
  string(APPEND TW_PC_PRIVATE_REQUIRES " freetype2")
endif()
if(TAGWRIGHT_LZMA)
  string(APPEND TW_PC_PRIVATE_REQUIRES " liblzma")
endif()
set(TW_PC_PRIVATE_LIBS "-lstdc++ -lm")
if(BUILD_SHARED_LIBS)
  set(TW_PC_REQUIRES "zlib")
  set(TW_PC_LIBS "-ltagwright${TW_PC_EXTRA_LIBS}")
else()
  # Only the archive: what it needs is what every link needs, so a plain
  # `pkg-config --libs` is enough, as with the shared library.
  set(TW_PC_REQUIRES "zlib ${TW_PC_PRIVATE_REQUIRES}")
  set(TW_PC_LIBS "-ltagwright${TW_PC_EXTRA_LIBS} ${TW_PC_PRIVATE_LIBS}")
  set(TW_PC_PRIVATE_REQUIRES "")
  set(TW_PC_PRIVATE_LIBS "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tagwright.pc.in ${PROJECT_BINARY_DIR}/tagwright.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tagwright.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT library)

# The examples, beside the API reference.
file(GLOB TW_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
install(FILES ${TW_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tagwright/examples COMPONENT library)
