# What makes the Windows ZIP feel native: README.txt at its top, the PowerShell argument
# completers (both with CR LF line ends), and in each .exe a version resource (product, file version, copyright) made with
# windres from the project's one version, which Explorer shows under Properties > Details.
# Included by Packaging.cmake for the Windows build only.

# The resource's version words: MAJOR,MINOR,PATCH,0.
set(TARVENIX_RC_VERSION
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
string(SUBSTRING ${TARVENIX_RELEASE_DATE} 0 4 TARVENIX_RC_YEAR)

# Gives target a version resource describing it as description.
function(tarvenix_version_resource target description)
  set(TARVENIX_RC_NAME ${target})
  set(TARVENIX_RC_FILE ${target}.exe)
  set(TARVENIX_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

enable_language(RC)
if(TARGET tarvenix)
  tarvenix_version_resource(tarvenix "TARVENIX service entry tool")
endif()
tarvenix_version_resource(tarvenix-inspect "TARVENIX store inspector (read-only)")

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/windows/README.txt DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tarvenix-completion.ps1
               ${CMAKE_BINARY_DIR}/windows/tarvenix-completion.ps1 @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/windows/tarvenix-completion.ps1 DESTINATION completion)
