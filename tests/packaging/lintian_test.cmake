# Makes the .deb from the build tree and runs lintian on it: the package passes with no error and
# no warning, and, where the build has the hardening flags, its programs have the hardening Debian
# asks for (informational tags are allowed but for the hardening ones; the overrides the package
# carries apply). cpack runs under umask 077, which must not reach the modes in the package
# (lintian warns of a directory not 0755).
# Run with -DCPACK=... -DLINTIAN=... -DBUILD_DIR=... -DSCRATCH=... -P lintian_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT LINTIAN)
  message("lintian is not installed: nothing checked")
  return()
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND sh -c "umask 077 && exec \"$0\" \"$@\"" ${CPACK} -G DEB
                        --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs ${SCRATCH}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single .deb (status ${status}):\n${log}")
endif()

execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 --display-info --fail-on error,warning
                        ${debs}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
# A tag of either kind fails the test even where lintian's own status would let it pass, and in a
# build with the hardening flags (HARDENED) so does every hardening tag; the sanitizers' build has
# its own flags instead.
if(HARDENED)
  string(REGEX MATCHALL "(^|\n)([EW]: |I: [^\n]* hardening-)[^\n]*" complaints "${report}")
else()
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${report}")
endif()
if(NOT status EQUAL 0 OR complaints)
  message(FATAL_ERROR "lintian rejects the package (status ${status}):\n${report}${errors}")
endif()
