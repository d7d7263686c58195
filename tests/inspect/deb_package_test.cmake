# Makes the .deb from the build tree, unpacks it into a scratch folder with dpkg-deb -x (no
# installation on the machine), and runs both programs from where the package put them: an ADD
# with tarvenix, then list and check with tarvenix-inspect on the store it made.
# Run with -DCPACK=... -DDPKG_DEB=... -DBUILD_DIR=... -DSCRATCH=... -P deb_package_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/packages ${SCRATCH}/root ${SCRATCH}/work)

execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${SCRATCH}/packages
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs ${SCRATCH}/packages/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single .deb (status ${status}):\n${log}")
endif()

execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${SCRATCH}/root RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed on ${debs}")
endif()

foreach(file usr/bin/tarvenix usr/bin/tarvenix-inspect usr/share/doc/tarvenix/README.md.gz
             usr/share/doc/tarvenix/NEWS.gz
             usr/share/doc/tarvenix/copyright usr/share/doc/tarvenix/changelog.Debian.gz
             usr/share/man/man1/tarvenix.1.gz usr/share/man/man1/tarvenix-inspect.1.gz
             usr/share/man/man5/svcmgr.ini.5.gz
             usr/share/bash-completion/completions/tarvenix
             usr/share/bash-completion/completions/tarvenix-inspect
             usr/share/zsh/vendor-completions/_tarvenix
             usr/share/zsh/vendor-completions/_tarvenix-inspect
             usr/share/lintian/overrides/tarvenix)
  if(NOT EXISTS ${SCRATCH}/root/${file})
    message(FATAL_ERROR "the package has no ${file}")
  endif()
endforeach()
# The upstream forms of the documents are the plain install's: the .deb has the copyright file
# and the compressed README and NEWS instead.
foreach(file usr/share/doc/tarvenix/README.md usr/share/doc/tarvenix/NEWS
             usr/share/doc/tarvenix/LICENSE usr/share/zsh/site-functions)
  if(EXISTS ${SCRATCH}/root/${file})
    message(FATAL_ERROR "the package has ${file}, which belongs to a plain install only")
  endif()
endforeach()

# Each step: the program, its arguments, the exit status and a line its output must hold.
function(run_step expected_status expected_text)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SCRATCH}/work
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${expected_text}" at)
  if(NOT status EQUAL expected_status OR at EQUAL -1)
    message(FATAL_ERROR "${ARGN}\nexit status ${status} (expected ${expected_status})\n"
                        "output:\n${out}${err}\nexpected to hold: ${expected_text}")
  endif()
endfunction()

set(bin ${SCRATCH}/root/usr/bin)
run_step(1 "Service added sucessfully"
         ${bin}/tarvenix ADD 1 1 packaged g.exe s.exe p.dll 1 2 3)
run_step(0 "packaged  g.exe   s.exe    p.dll" ${bin}/tarvenix-inspect list)
run_step(0 "svcmgr.ini: sound, 1 record in 1 block" ${bin}/tarvenix-inspect check)
