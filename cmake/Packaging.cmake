# Installing and packaging. `cmake --install` puts both programs in bin/ and the README in
# share/doc/tarvenix/; CPack makes a ZIP from the Windows build and a .deb and a .tar.gz from the
# native one, all in the build tree's packages/ folder. package.sh runs both.
include(GNUInstallDirs)

set(TARVENIX_VERSION 0.1.0)

if(TARGET tarvenix)
  install(TARGETS tarvenix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tarvenix-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tarvenix)
set(CPACK_PACKAGE_VERSION ${TARVENIX_VERSION})
set(CPACK_PACKAGE_VENDOR "TARVENIX")
set(CPACK_PACKAGE_CONTACT "TARVENIX developers <tarvenix-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service entry tool for svcmgr.ini and its read-only store inspector")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The native programs link the C and C++ runtimes dynamically; let dpkg name those packages.
  find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS_PROGRAM)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

include(CPack)
