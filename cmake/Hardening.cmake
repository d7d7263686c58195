# The hardening Debian builds its packages with, for every native build but the sanitizers' own:
# the flags dpkg-buildflags gives with every hardening feature on (fortified string and memory
# calls, a stack protector, a read-only relocation table bound at start-up), so that the .deb's
# programs are what Debian would have built. dpkg-buildflags' optimization, debug information
# and file-path mapping are left out: the build type chooses the first, and the others would
# put the current directory into the flags. Where dpkg-buildflags is missing nothing is added.
# Included before any target is defined, so that the flags reach every library.

# TARVENIX_HARDENED tells the tests whether the flags were added (the lintian test holds a
# hardened build to every hardening tag).
set(TARVENIX_HARDENED OFF)
if(NOT WIN32 AND NOT TARVENIX_SANITIZE)
  find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
  if(DPKG_BUILDFLAGS_PROGRAM)
    set(tarvenix_hardening_env
        "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
        "DEB_CFLAGS_MAINT_STRIP=-g -O2" "DEB_CXXFLAGS_MAINT_STRIP=-g -O2")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env ${tarvenix_hardening_env}
                              ${DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (status ${status})")
      endif()
      separate_arguments(tarvenix_hardening_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    add_compile_options(${tarvenix_hardening_CPPFLAGS} ${tarvenix_hardening_CXXFLAGS})
    add_link_options(${tarvenix_hardening_LDFLAGS})
    # Calls are fortified only where the optimizer runs: a Debug build, or one of no build type,
    # has none to show.
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
      set(TARVENIX_HARDENED ON)
    endif()
  endif()
endif()
