# Run by cpack after it has made a package (CPACK_POST_BUILD_SCRIPTS): each package is made once
# more from the same files, so that the file system the build tree lies on leaves no trace in it.
# - The .tar.gz and the ZIP: cpack adds their members in the order the file system lists a
#   folder, which is not the same on two file systems (ext4 lists by a hash with a seed of each
#   file system's own, tmpfs by age). They are packed again with the members in name order,
#   keeping what cpack gave them: the owner root, the modes of the staging folder and, where
#   SOURCE_DATE_EPOCH is set, that time; like cpack's, they have no member for the top folder.
# - The .deb: cpack counts the sizes the file system gives its folders (4 KiB each on ext4, a
#   few bytes on tmpfs) into the control file's Installed-Size. The size is counted again as
#   dpkg-gencontrol counts it (each file's size in KiB, rounded up, and 1 KiB for each folder)
#   and dpkg-deb builds the package again from what cpack put in it (skipped without dpkg-deb).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(DPKG_DEB_PROGRAM dpkg-deb)
  if(NOT DPKG_DEB_PROGRAM)
    return()
  endif()
  foreach(package ${CPACK_PACKAGE_FILES})
    set(tree ${CPACK_TEMPORARY_INSTALL_DIRECTORY}.rebuilt)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${DPKG_DEB_PROGRAM} -R ${package} ${tree}
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb cannot unpack ${package}:\n${errors}")
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    set(kib 0)
    set(directories ${tree} ${tree}/DEBIAN)
    foreach(entry ${entries})
      string(FIND "${entry}" "${tree}/DEBIAN" at)
      if(at EQUAL 0)
        continue()
      elseif(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
        list(APPEND directories ${entry})
        math(EXPR kib "${kib} + 1")
      elseif(IS_SYMLINK ${entry})
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE ${entry} size)
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
      endif()
    endforeach()
    # The unpacking makes its folders under the umask of the run.
    file(CHMOD ${directories} DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
           "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    file(REMOVE ${package})
    execute_process(COMMAND ${DPKG_DEB_PROGRAM} --root-owner-group -Zgzip --build ${tree}
                            ${package}
                    RESULT_VARIABLE status OUTPUT_VARIABLE errors ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb cannot build ${package} again:\n${errors}")
    endif()
  endforeach()
  return()
endif()
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
  return()
endif()

get_filename_component(staging_parent ${CPACK_TEMPORARY_INSTALL_DIRECTORY} DIRECTORY)
get_filename_component(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY} NAME)
file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE ${staging_parent}
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(SORT members)
string(REPLACE ";" "\n" member_lines "${members}")
set(member_list ${staging_parent}/${top}.members)
file(WRITE ${member_list} "${member_lines}\n")

set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(mtime $ENV{SOURCE_DATE_EPOCH})
endif()

list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.(tar\\.gz|zip)$")
foreach(package ${CPACK_PACKAGE_FILES})
  file(REMOVE ${package})
  if(CPACK_GENERATOR STREQUAL "TGZ")
    find_program(TAR_PROGRAM tar)
    find_program(GZIP_PROGRAM gzip)
    set(tar_times "")
    if(mtime)
      set(tar_times --mtime=@${mtime})
    endif()
    # -n: no name and no time in the gzip header.
    execute_process(COMMAND ${TAR_PROGRAM} -C ${staging_parent} --no-recursion -T ${member_list}
                            --format=gnu --owner=root:0 --group=root:0 ${tar_times} -cf -
                    COMMAND ${GZIP_PROGRAM} -9n
                    OUTPUT_FILE ${package} RESULTS_VARIABLE statuses ERROR_VARIABLE errors)
  else()
    find_program(ZIP_PROGRAM zip)
    find_program(TOUCH_PROGRAM touch)
    if(NOT ZIP_PROGRAM)
      message(FATAL_ERROR "zip is not installed: it makes the ZIP with its members in order")
    endif()
    # zip takes each member's time from the file, as local time: the times are set first, and
    # the time zone is UTC. -X leaves out the owner and the extra times.
    if(mtime)
      execute_process(COMMAND ${TOUCH_PROGRAM} -h -d @${mtime} ${members}
                      WORKING_DIRECTORY ${staging_parent})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -q -@ ${package}
                    WORKING_DIRECTORY ${staging_parent} INPUT_FILE ${member_list}
                    RESULTS_VARIABLE statuses ERROR_VARIABLE errors)
  endif()
  foreach(status ${statuses})
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not make ${package} again in name order:\n${errors}")
    endif()
  endforeach()
endforeach()
