# What `cmake --install` puts under the prefix, and the Debian package
# (`cpack -G DEB`) made of the same files:
#   bin/noctavel                           the command-line tool
#   share/man/man1/noctavel.1.gz           its manual page, from its --help text
#   lib/<multiarch>/libnoctavel.so.*       the C library, and its link name
#   include/noctavel.h
#   lib/<multiarch>/pkgconfig/noctavel.pc  pkg-config --cflags --libs noctavel
#   lib/<multiarch>/cmake/Noctavel/        find_package(Noctavel): Noctavel::noctavel
#   lib/<multiarch>/gstreamer-1.0/libgstnoctavel.so   the GStreamer element
# The CMake files find the prefix from where they lie; noctavel.pc is written
# for the prefix installed to.
include(CMakePackageConfigHelpers)

if(TARGET noctavel)
  install(TARGETS noctavel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page: help2man reads the tool's --help and --version.
  find_program(NOCTAVEL_HELP2MAN help2man)
  if(NOCTAVEL_HELP2MAN)
    # Compressed, as Debian keeps manual pages (gzip -n: no name or time
    # inside, so the same page gives the same bytes).
    set(man ${PROJECT_BINARY_DIR}/noctavel.1)
    add_custom_command(OUTPUT ${man}.gz
      COMMAND ${NOCTAVEL_HELP2MAN} --no-info --section=1
              "--name=3-D wavelet video denoiser" --output=${man} $<TARGET_FILE:noctavel>
      # --help names the building machine's core count; the page does not.
      COMMAND sed -i "s/every core, [0-9]*\\]/every core]/" ${man}
      COMMAND gzip -9nf ${man}
      DEPENDS noctavel
      COMMENT "Manual page noctavel.1 from noctavel --help")
    add_custom_target(noctavel_man ALL DEPENDS ${man}.gz)
    install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: the manual page is not built (scripts/packages/library.txt lists it)")
  endif()
endif()

if(NOT NOCTAVEL_LIBRARY)
  return()
endif()

set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Noctavel)
install(TARGETS noctavel_library EXPORT NoctavelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/noctavel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT NoctavelTargets NAMESPACE Noctavel:: DESTINATION ${cmakedir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/NoctavelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/NoctavelConfig.cmake INSTALL_DESTINATION ${cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NoctavelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NoctavelConfig.cmake ${PROJECT_BINARY_DIR}/NoctavelConfigVersion.cmake
  DESTINATION ${cmakedir})

# pkg-config: written when installing, with the prefix installed to
# (cmake --install --prefix, the package's /usr) spelled out, so that
# pkg-config recognises the system folders and leaves them out of the flags.
set(NOCTAVEL_PC_PREFIX "@NOCTAVEL_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/noctavel.pc.in ${PROJECT_BINARY_DIR}/noctavel.pc.in @ONLY)
install(CODE "
  set(NOCTAVEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/noctavel.pc.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/noctavel.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/noctavel.pc\")")

# The Debian package: one package with the tool, the library, its
# development files and the element; dependencies from the binaries'
# shared libraries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME noctavel)
set(CPACK_PACKAGE_VENDOR "Noctavel")
set(CPACK_PACKAGE_CONTACT "Noctavel developers <noctavel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3-D wavelet video denoiser: tool, C library and GStreamer element")
set(CPACK_PACKAGE_DESCRIPTION "A temporal wavelet denoiser for interlaced captures (VHS, DV, DVD) and any video up to 4096x2304: the noctavel command-line tool, the libnoctavel C library with pkg-config and CMake files, and the noctavel GStreamer element.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
