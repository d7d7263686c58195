# Tests of what the packages carry: the manual pages render cleanly (both builds; the Windows
# build's text renderings too), a plain install and the archive package carry the upstream
# documents and no Debian-only file (both builds), natively the .deb passes lintian, the bash
# and zsh completions offer the right words and package.sh makes the same bytes twice, and the
# Windows ZIP holds what a Windows user looks for, with a version resource in each program. A
# test whose tool is missing reports itself skipped.
set(TARVENIX_PACKAGING_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

set(text_renderings OFF)
if(WIN32)
  set(text_renderings ON)
endif()
add_test(NAME Package.ManualPagesRenderWithoutWarnings
         COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF_PROGRAM} -DMAN_DIR=${CMAKE_BINARY_DIR}/man
                 -DVERSION=${PROJECT_VERSION} "-DPAGES=${TARVENIX_MANUALS}"
                 -DTEXT=${text_renderings}
                 -P ${TARVENIX_PACKAGING_TESTS}/manual_pages_test.cmake)
set_tests_properties(Package.ManualPagesRenderWithoutWarnings PROPERTIES
                     SKIP_REGULAR_EXPRESSION "groff is not installed")

add_test(NAME Package.PlainInstallAndArchiveCarryNoDebianOnlyFile
         COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/plain-install-test -DWINDOWS=${WIN32}
                 -P ${TARVENIX_PACKAGING_TESTS}/plain_install_test.cmake)

if(NOT CMAKE_CROSSCOMPILING AND TARGET tarvenix)
  find_program(LINTIAN_PROGRAM lintian)
  add_test(NAME Package.LintianFindsNoErrorOrWarning
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DLINTIAN=${LINTIAN_PROGRAM}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR} -DHARDENED=${TARVENIX_HARDENED}
                   -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/lintian-test
                   -P ${TARVENIX_PACKAGING_TESTS}/lintian_test.cmake)
  set_tests_properties(Package.LintianFindsNoErrorOrWarning PROPERTIES
                       SKIP_REGULAR_EXPRESSION "lintian is not installed")

  find_program(BASH_PROGRAM bash)
  if(BASH_PROGRAM)
    add_test(NAME Package.BashCompletionOffersCommandsOptionsAndFiles
             COMMAND ${BASH_PROGRAM} ${TARVENIX_PACKAGING_TESTS}/completion_test.sh
                     ${PROJECT_SOURCE_DIR}/packaging/bash-completion
                     ${CMAKE_CURRENT_BINARY_DIR}/completion-test)
    # Two release builds of both platforms: run alone, so that it neither slows nor is slowed
    # by the other tests.
    add_test(NAME Package.PackagesAreReproducible
             COMMAND ${BASH_PROGRAM} ${TARVENIX_PACKAGING_TESTS}/reproducible_packages_test.sh
                     ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/reproducible-test)
    set_tests_properties(Package.PackagesAreReproducible PROPERTIES
                         RUN_SERIAL ON TIMEOUT 1800 SKIP_REGULAR_EXPRESSION "\\(skipped\\)")
  endif()
  find_program(ZSH_PROGRAM zsh)
  if(ZSH_PROGRAM)
    add_test(NAME Package.ZshCompletionOffersCommandsOptionsAndFiles
             COMMAND ${ZSH_PROGRAM} ${TARVENIX_PACKAGING_TESTS}/zsh_completion_test.zsh
                     ${PROJECT_SOURCE_DIR}/packaging/zsh-completion
                     ${CMAKE_CURRENT_BINARY_DIR}/zsh-completion-test)
    set_tests_properties(Package.ZshCompletionOffersCommandsOptionsAndFiles PROPERTIES
                         TIMEOUT 120)
  endif()
endif()

if(CMAKE_CROSSCOMPILING AND WIN32 AND TARGET tarvenix)
  # Debian's python3 with python3-pefile reads the resources back; another python would lack it.
  find_program(DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME Package.WindowsZipFeelsNative
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/zip-test -DVERSION=${PROJECT_VERSION}
                   -DPYTHON=${DEBIAN_PYTHON}
                   -DCHECKER=${TARVENIX_PACKAGING_TESTS}/version_resource.py
                   -P ${TARVENIX_PACKAGING_TESTS}/windows_zip_test.cmake)
  set_tests_properties(Package.WindowsZipFeelsNative PROPERTIES
                       SKIP_REGULAR_EXPRESSION "python3-pefile is not installed")
endif()

# Each of these runs cpack on the build tree, which writes the tree's install_manifest.txt and
# its _CPack_Packages folder: one at a time.
foreach(test Package.PlainInstallAndArchiveCarryNoDebianOnlyFile
             Package.LintianFindsNoErrorOrWarning Package.WindowsZipFeelsNative
             InspectPackage.DebInstallsBothProgramsAndTheyRun)
  if(TEST ${test})
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK build_tree_cpack)
  endif()
endforeach()
