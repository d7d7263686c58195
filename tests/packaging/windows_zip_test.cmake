# Makes the Windows ZIP from the build tree, unpacks it and checks what a Windows user finds in
# it: README.txt at its top with CR LF line ends and the lines on installing it and on loading the
# PowerShell completers, both programs in bin\, the completers for both, the documents; and in
# each .exe the version resource, read back from the PE file with Debian's python3-pefile
# (version_resource.py; the test reports itself skipped without it).
# Run with -DCPACK=... -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -DPYTHON=... -DCHECKER=...
#          -P windows_zip_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB zips ${SCRATCH}/*.zip)
list(LENGTH zips count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single ZIP (status ${status}):\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${SCRATCH}/unpacked
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the ZIP cannot be unpacked")
endif()

set(top ${SCRATCH}/unpacked/tarvenix-${VERSION}-win64)
set(problems "")
foreach(file README.txt bin/tarvenix.exe bin/tarvenix-inspect.exe
             completion/tarvenix-completion.ps1 share/doc/tarvenix/README.md)
  if(NOT EXISTS ${top}/${file})
    string(APPEND problems "missing: ${file}\n")
  endif()
endforeach()

if(EXISTS ${top}/README.txt)
  # Every line ends in CR LF: no LF without its CR, no CR without its LF.
  file(READ ${top}/README.txt hex HEX)
  string(REGEX MATCHALL "([0-9a-f][0-9a-f])" bytes "${hex}")
  set(previous "")
  set(lines 0)
  foreach(byte ${bytes})
    if(byte STREQUAL "0a")
      math(EXPR lines "${lines} + 1")
      if(NOT previous STREQUAL "0d")
        string(APPEND problems "README.txt: a line ends in LF alone\n")
        break()
      endif()
    elseif(previous STREQUAL "0d")
      string(APPEND problems "README.txt: a CR without its LF\n")
      break()
    endif()
    set(previous ${byte})
  endforeach()
  if(NOT previous STREQUAL "0a" OR lines LESS 10)
    string(APPEND problems "README.txt: does not end in CR LF or is too short\n")
  endif()
  file(READ ${top}/README.txt text)
  foreach(needed "TARVENIX ${VERSION}" "bin\\" "PATH" "Unzip" "tarvenix.exe"
                 "tarvenix-inspect.exe" "$PROFILE" "completion\\tarvenix-completion.ps1")
    string(FIND "${text}" "${needed}" at)
    if(at EQUAL -1)
      string(APPEND problems "README.txt: says nothing of \"${needed}\"\n")
    endif()
  endforeach()
endif()

if(EXISTS ${top}/completion/tarvenix-completion.ps1)
  file(READ ${top}/completion/tarvenix-completion.ps1 script)
  foreach(needed "Register-ArgumentCompleter -Native -CommandName tarvenix, tarvenix.exe"
                 "Register-ArgumentCompleter -Native -CommandName tarvenix-inspect,")
    string(FIND "${script}" "${needed}" at)
    if(at EQUAL -1)
      string(APPEND problems "the completers lack: ${needed}\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "the ZIP is not as it should be:\n${problems}")
endif()

if(NOT PYTHON)
  message("python3-pefile is not installed: version resources not checked")
  return()
endif()
foreach(exe tarvenix tarvenix-inspect)
  execute_process(COMMAND ${PYTHON} ${CHECKER} ${top}/bin/${exe}.exe ${VERSION}
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(status EQUAL 77)
    message("${report}")
    return()
  endif()
  if(NOT status EQUAL 0)
    string(APPEND problems "${report}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "the version resources are not as they should be:\n${problems}")
endif()
