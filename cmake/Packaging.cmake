# Installing and packaging. `cmake --install` puts both programs in bin/, the README, NEWS and
# LICENSE in share/doc/tarvenix/ and, natively, the manual pages (gzipped) in share/man/manN/ and
# the bash and zsh completions in share/bash-completion/completions/ and share/zsh/site-functions/;
# the Windows build carries the manual pages as text files in share/doc/tarvenix/ instead, and
# LICENSE.txt and NEWS.txt (CR LF) at the top. CPack makes a ZIP from the Windows build and a .deb
# and a .tar.gz from the native one, all in the build tree's packages/ folder. package.sh runs
# both.
#
# Three install components keep the .deb apart from the rest: what every install carries
# (`Unspecified`, the default), what a plain install and the archives carry in its upstream form
# (`plain`: the README, NEWS and LICENSE as they are, the zsh completions where zsh looks under a
# prefix) and what only the .deb carries (`debian`, never installed by a plain `cmake --install`:
# the copyright file in place of LICENSE, the Debian changelog, the lintian overrides, the README
# and NEWS compressed as Debian policy asks, the zsh completions where Debian's zsh looks).
# cpack_per_generator.cmake picks the components for each package.
include(GNUInstallDirs)

# The date of this version, as the manual pages and the Debian changelog carry it. It is set by
# hand with the version, so that the same sources always make the same package.
set(TARVENIX_RELEASE_DATE 2026-12-23)
set(TARVENIX_CHANGELOG_DATE "Wed, 23 Dec 2026 12:00:00 +0000")

# The permissions the install gives the directories it makes; the umask still takes its bits off
# them, so cpack_directory_modes.cmake sets them once more in the packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TARGET tarvenix)
  install(TARGETS tarvenix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS tarvenix-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compresses INPUT into OUTPUT at build time and adds OUTPUT to the list OUT_VAR names. -n leaves
# the name and time out of the header, so the same input always gives the same bytes.
find_program(GZIP_PROGRAM gzip)
function(tarvenix_gzip input output out_var)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9n -c ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${input}")
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

# --- the documents: README, NEWS and the licence ------------------------------------------------
if(WIN32)
  # A Windows user reads these in Notepad and the like: text files with CR LF, at the top of the
  # folder the ZIP unpacks to.
  foreach(document LICENSE NEWS)
    file(READ ${PROJECT_SOURCE_DIR}/${document} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/doc/${document}.txt "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${document})
    install(FILES ${CMAKE_BINARY_DIR}/doc/${document}.txt DESTINATION . COMPONENT plain)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT plain)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS
                ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plain)
endif()

# --- manual pages ---------------------------------------------------------------------------------
# Written by hand in man(7); the build fills in the version and the date.
set(TARVENIX_MANUALS tarvenix.1 tarvenix-inspect.1 svcmgr.ini.5)
set(manual_dir ${CMAKE_BINARY_DIR}/man)
find_program(GROFF_PROGRAM groff)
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
    tarvenix_gzip(${manual_dir}/${page} ${manual_dir}/${page}.gz manual_outputs)
    install(FILES ${manual_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${manual_dir}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
add_custom_target(tarvenix_manuals ALL DEPENDS ${manual_outputs})

# --- native extras: completions, the Debian package's own documents ------------------------------
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarvenix
                ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarvenix-inspect
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # zsh looks in share/zsh/site-functions under a prefix of its own; Debian's zsh looks in
  # vendor-completions, the directory kept for packages.
  set(zsh_completions ${PROJECT_SOURCE_DIR}/packaging/zsh-completion/_tarvenix
                      ${PROJECT_SOURCE_DIR}/packaging/zsh-completion/_tarvenix-inspect)
  install(FILES ${zsh_completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
          COMPONENT plain)
  install(FILES ${zsh_completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          COMPONENT debian EXCLUDE_FROM_ALL)

  # A version without a Debian revision makes a native Debian package, whose changelog is
  # changelog.gz; the revision keeps the upstream version apart from the packaging's.
  set(TARVENIX_DEBIAN_REVISION 1)
  set(TARVENIX_DEBIAN_VERSION ${PROJECT_VERSION}-${TARVENIX_DEBIAN_REVISION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
  if(GZIP_PROGRAM)
    # Debian wants documents in /usr/share/doc compressed (policy 12.3); the upstream changelog,
    # NEWS, keeps its name.
    set(debian_documents "")
    tarvenix_gzip(${CMAKE_BINARY_DIR}/debian/changelog.Debian
                  ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz debian_documents)
    tarvenix_gzip(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/debian/README.md.gz
                  debian_documents)
    tarvenix_gzip(${PROJECT_SOURCE_DIR}/NEWS ${CMAKE_BINARY_DIR}/debian/NEWS.gz debian_documents)
    add_custom_target(tarvenix_debian_documents ALL DEPENDS ${debian_documents})
    install(FILES ${debian_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
  # The licence in Debian's machine-readable form, in place of LICENSE.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarvenix
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# --- Windows extras: README.txt, version resources, PowerShell completers ------------------------
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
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
# Read by cpack for each generator: it picks the install components of that package.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
# Directory modes that do not depend on the umask of the cpack run.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_directory_modes.cmake)
# The same packages from the same files, whatever the file system of the build tree.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_stable_packages.cmake)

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
