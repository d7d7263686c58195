# Installing and packaging. `cmake --install` puts both programs in bin/, the README in
# share/doc/tarvenix/ and, natively, the manual pages (gzipped) in share/man/manN/ and the bash
# completions in share/bash-completion/completions/; the Windows build carries the manual pages
# as text files in share/doc/tarvenix/ instead. CPack makes a ZIP from the Windows build and a
# .deb and a .tar.gz from the native one, all in the build tree's packages/ folder. package.sh
# runs both.
include(GNUInstallDirs)

# The date of this version, as the manual pages and the Debian changelog carry it. It is set by
# hand with the version, so that the same sources always make the same package.
set(TARVENIX_RELEASE_DATE 2026-12-23)
set(TARVENIX_CHANGELOG_DATE "Wed, 23 Dec 2026 12:00:00 +0000")

# Install directories get the permissions Debian expects, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET tarvenix)
  install(TARGETS tarvenix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tarvenix-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- manual pages ---------------------------------------------------------------------------------
# Written by hand in man(7); the build fills in the version and the date.
set(TARVENIX_MANUALS tarvenix.1 tarvenix-inspect.1 svcmgr.ini.5)
set(manual_dir ${CMAKE_BINARY_DIR}/man)
find_program(GROFF_PROGRAM groff)
find_program(GZIP_PROGRAM gzip)
set(manual_outputs "")
foreach(page ${TARVENIX_MANUALS})
  configure_file(${PROJECT_SOURCE_DIR}/doc/man/${page}.in ${manual_dir}/${page} @ONLY)
  string(REGEX MATCH "[0-9]$" section ${page})
  if(WIN32)
    # A Windows user has no man: the page rendered as plain ASCII text with CR LF line ends.
    if(GROFF_PROGRAM)
      add_custom_command(
        OUTPUT ${manual_dir}/${page}.txt
        COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DPAGE=${manual_dir}/${page}
                -DOUTPUT=${manual_dir}/${page}.txt
                -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
        DEPENDS ${manual_dir}/${page} ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
        COMMENT "Rendering ${page} as text")
      list(APPEND manual_outputs ${manual_dir}/${page}.txt)
      install(FILES ${manual_dir}/${page}.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
    else()
      message(WARNING "groff is missing: the Windows package will carry no manual pages")
    endif()
  elseif(GZIP_PROGRAM)
    # -n leaves the name and time out of the header, so the same page always gives the same bytes.
    add_custom_command(
      OUTPUT ${manual_dir}/${page}.gz
      COMMAND ${GZIP_PROGRAM} -9n -c ${manual_dir}/${page} > ${manual_dir}/${page}.gz
      DEPENDS ${manual_dir}/${page}
      COMMENT "Compressing ${page}")
    list(APPEND manual_outputs ${manual_dir}/${page}.gz)
    install(FILES ${manual_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${manual_dir}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
add_custom_target(tarvenix_manuals ALL DEPENDS ${manual_outputs})

# --- native extras: bash and zsh completions, the Debian package's own documents ------------------
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarvenix
                ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarvenix-inspect
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zsh-completion/_tarvenix
                ${PROJECT_SOURCE_DIR}/packaging/zsh-completion/_tarvenix-inspect
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

  # A version without a Debian revision makes a native Debian package, whose changelog is
  # changelog.gz; the revision keeps the upstream version apart from the packaging's.
  set(TARVENIX_DEBIAN_REVISION 1)
  set(TARVENIX_DEBIAN_VERSION ${PROJECT_VERSION}-${TARVENIX_DEBIAN_REVISION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
  if(GZIP_PROGRAM)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
      COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_BINARY_DIR}/debian/changelog.Debian
              > ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
      DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian
      COMMENT "Compressing the Debian changelog")
    add_custom_target(tarvenix_debian_changelog ALL
                      DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
    install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarvenix)
endif()

# --- CPack ----------------------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tarvenix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARVENIX")
set(CPACK_PACKAGE_CONTACT "TARVENIX developers <tarvenix-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service entry tool for svcmgr.ini and its read-only store inspector")
# The extended description, in lines short enough for a terminal; CPack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tarvenix adds, deletes, changes and merges service entries in svcmgr.ini,\n"
       "a binary record store, one command per run. Every change is all or nothing:\n"
       "a crash leaves the store as it was before the command or as the command\n"
       "left it.\n"
       "tarvenix-inspect looks into a store without changing it: it lists the\n"
       "entries, checks the file, shows its sizes, dumps and loads it as text,\n"
       "compares two stores and shows what a merge would do before it is made.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARVENIX_DEBIAN_REVISION})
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
