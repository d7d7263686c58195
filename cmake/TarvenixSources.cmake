# Helpers shared by the build files: which sources belong to this platform's build, the warnings
# every target gets and the options of every product target.

# Collects dir/*.cpp for this build: files ending in _win32.cpp only for Windows, files ending in
# _posix.cpp only elsewhere; all other files always.
function(tarvenix_platform_sources out_var dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# Warnings as errors: CI builds so (TARVENIX_WERROR=ON in its environment, or the option), so
# that no warning is ever left; a user's build with another compiler is not stopped by one.
if(DEFINED ENV{TARVENIX_WERROR})
  set(tarvenix_werror_default $ENV{TARVENIX_WERROR})
else()
  set(tarvenix_werror_default OFF)
endif()
option(TARVENIX_WERROR "Treat the project's own warnings as errors" ${tarvenix_werror_default})

# The warnings every target of the build is compiled with, tests and fuzzers included.
function(tarvenix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(TARVENIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Warnings, and no exceptions: product code reports failures through its results.
function(tarvenix_product_options target)
  tarvenix_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()
