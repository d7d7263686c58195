# Sanitizer builds: TARVENIX_SANITIZE compiles and links everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the first report ends the program, so that a test run or a CI
# job fails on it instead of printing a warning nobody reads. TARVENIX_FUZZ adds libFuzzer's
# coverage instrumentation to everything and builds the fuzz targets in fuzz/ (clang only).
# Included before any target is defined, so that the flags reach every library.

option(TARVENIX_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)
option(TARVENIX_FUZZ "Build the libFuzzer targets in fuzz/ (clang; implies TARVENIX_SANITIZE)" OFF)

if(TARVENIX_FUZZ)
  set(TARVENIX_SANITIZE ON)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARVENIX_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] TARVENIX_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT TARVENIX_HAVE_LIBFUZZER)
    message(FATAL_ERROR "clang cannot link -fsanitize=fuzzer: install the compiler-rt package "
                        "of this clang (Debian: libclang-rt-dev)")
  endif()
endif()

if(TARVENIX_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "The sanitizer builds are native builds; the Windows build has none")
  endif()
  set(tarvenix_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${tarvenix_sanitizers} -fno-omit-frame-pointer)
  add_link_options(${tarvenix_sanitizers})
  if(TARVENIX_FUZZ)
    # Coverage feedback for the fuzzer from every library; only the targets link libFuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
