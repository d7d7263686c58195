# Helpers shared by the build files: which sources belong to this platform's build, the options
# every product target gets, and libraries that may have no sources yet.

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

# Warnings, and no exceptions: product code reports failures through its results.
function(tarvenix_product_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -fno-exceptions)
endfunction()

# A static library of sources linking dependency, or, while there are no sources yet, an
# interface library that only passes the dependency on, so that everything above it still links.
function(tarvenix_library name sources dependency)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${dependency})
    tarvenix_product_options(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${dependency})
  endif()
endfunction()
