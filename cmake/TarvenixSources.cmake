# Helpers shared by the build files: the warnings every target gets and the options of every
# product target. (The sources are listed in each build file, a file each line.)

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
