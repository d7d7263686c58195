# Read by cpack once for each package it makes (CPACK_PROJECT_CONFIG_FILE). The .tar.gz and the
# ZIP take what a plain `cmake --install` gives; the .deb takes the components every install has
# and the Debian-only ones instead of the upstream documents. A component added to the build must
# be named here for the .deb.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 tarvenix_build_dir)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 tarvenix_project)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      ${tarvenix_build_dir} ${tarvenix_project} Unspecified /
      ${tarvenix_build_dir} ${tarvenix_project} debian /)
endif()
