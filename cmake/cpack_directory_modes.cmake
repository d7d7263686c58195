# Run by cpack after it has installed what a package holds into its staging folder, before it
# packs it (CPACK_PRE_BUILD_SCRIPTS): every directory there gets mode 0755. The install makes
# directories with the modes it is given, but the umask of the run takes its bits off them, so
# that under umask 077 every directory of a package would be 0700.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(directories ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
foreach(entry ${entries})
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    list(APPEND directories ${entry})
  endif()
endforeach()
file(CHMOD ${directories} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
