# The companion's tests: its commands run in-process (linked into unit_tests) and as the real
# program, and, in the native build, a check that the .deb package installs both programs so
# that they run from where it puts them.
target_link_libraries(unit_tests PRIVATE tarvenix_inspect_lib)
target_compile_definitions(unit_tests PRIVATE
  TARVENIX_INSPECT_PATH="$<TARGET_FILE:tarvenix-inspect>")
add_dependencies(unit_tests tarvenix-inspect)

if(NOT CMAKE_CROSSCOMPILING)
  find_program(DPKG_DEB_PROGRAM dpkg-deb)
  if(DPKG_DEB_PROGRAM)
    add_test(NAME InspectPackage.DebInstallsBothProgramsAndTheyRun
             COMMAND ${CMAKE_COMMAND}
                     -DCPACK=${CMAKE_CPACK_COMMAND}
                     -DDPKG_DEB=${DPKG_DEB_PROGRAM}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/deb-package-test
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/inspect/deb_package_test.cmake)
  endif()
endif()

# The version the project sets, to hold --version against.
target_compile_definitions(unit_tests PRIVATE TARVENIX_PROJECT_VERSION="${PROJECT_VERSION}")
