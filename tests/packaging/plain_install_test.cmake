# What a plain `cmake --install` into a prefix and the archive package (.tar.gz natively, the
# ZIP of the Windows build) carry: both programs, the README, NEWS and the licence in their
# upstream form, and none of the Debian package's own files (the lintian overrides, the Debian
# changelog, the copyright file, the compressed README). In the Windows build LICENSE.txt and
# NEWS.txt are text files with CR LF line ends.
# Run with -DCPACK=... -DBUILD_DIR=... -DSCRATCH=... [-DWINDOWS=ON] -P plain_install_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/prefix ${SCRATCH}/packages ${SCRATCH}/unpacked)

# The install and cpack write their lists of files into the build tree, over the one a user's
# own install left there to remove it by: it is put back once both are done.
set(manifest ${BUILD_DIR}/install_manifest.txt)
if(EXISTS ${manifest})
  file(COPY_FILE ${manifest} ${SCRATCH}/install_manifest.txt)
endif()
function(restore_manifest)
  file(REMOVE ${manifest})
  if(EXISTS ${SCRATCH}/install_manifest.txt)
    file(COPY_FILE ${SCRATCH}/install_manifest.txt ${manifest})
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/prefix
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  restore_manifest()
  message(FATAL_ERROR "cmake --install failed (status ${status}):\n${log}")
endif()

if(WINDOWS)
  set(generator ZIP)
  set(present bin/tarvenix.exe bin/tarvenix-inspect.exe LICENSE.txt NEWS.txt
              share/doc/tarvenix/README.md)
  set(absent share/doc/tarvenix/copyright share/doc/tarvenix/changelog.Debian.gz
             share/doc/tarvenix/README.md.gz share/lintian)
else()
  set(generator TGZ)
  set(present bin/tarvenix bin/tarvenix-inspect share/doc/tarvenix/README.md
              share/doc/tarvenix/NEWS share/doc/tarvenix/LICENSE
              share/zsh/site-functions/_tarvenix share/zsh/site-functions/_tarvenix-inspect
              share/bash-completion/completions/tarvenix)
  set(absent share/doc/tarvenix/copyright share/doc/tarvenix/changelog.Debian.gz
             share/doc/tarvenix/README.md.gz share/doc/tarvenix/NEWS.gz share/lintian
             share/zsh/vendor-completions)
endif()

execute_process(COMMAND ${CPACK} -G ${generator} --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${SCRATCH}/packages
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
restore_manifest()
file(GLOB archives ${SCRATCH}/packages/*.tar.gz ${SCRATCH}/packages/*.zip)
list(LENGTH archives count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single ${generator} package (status ${status}):\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archives}
                WORKING_DIRECTORY ${SCRATCH}/unpacked RESULT_VARIABLE status)
file(GLOB archive_root ${SCRATCH}/unpacked/*)
list(LENGTH archive_root count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "${archives} does not unpack into one folder")
endif()

set(failures "")
foreach(where "${SCRATCH}/prefix" "${archive_root}")
  foreach(file ${present})
    if(NOT EXISTS ${where}/${file})
      string(APPEND failures "${where}: no ${file}\n")
    endif()
  endforeach()
  foreach(file ${absent})
    if(EXISTS ${where}/${file})
      string(APPEND failures "${where}: has ${file}, which belongs to the .deb only\n")
    endif()
  endforeach()
  if(WINDOWS)
    foreach(text LICENSE.txt NEWS.txt)
      # Read as hex: a text read would drop the CRs this is about.
      file(READ ${where}/${text} hex HEX)
      string(REGEX REPLACE "0d0a" "" without_crlf "${hex}")
      string(REGEX MATCH "^(..)*0a" bare_lf "${without_crlf}")
      if(bare_lf OR NOT hex MATCHES "0d0a$")
        string(APPEND failures "${where}/${text}: a line does not end in CR LF\n")
      endif()
    endforeach()
    file(READ ${where}/LICENSE.txt license)
  else()
    file(READ ${where}/share/doc/tarvenix/LICENSE license)
  endif()
  if(NOT license MATCHES "^MIT License")
    string(APPEND failures "${where}: the licence is not the MIT licence\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
