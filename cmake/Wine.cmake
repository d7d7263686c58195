# Running the Windows build's programs under Wine: a prefix inside the build tree, a wrapper that
# CTest and test discovery use as the emulator, and the server session that the tests share.

find_program(WINE_PROGRAM wine REQUIRED)
find_program(WINESERVER_PROGRAM wineserver PATHS /usr/lib/wine REQUIRED)
set(TARVENIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-session.in ${CMAKE_BINARY_DIR}/wine-session @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Adds the CTest fixture wine_session: the server is killed and started afresh before the first
# test that requires it and killed after the last, so no Wine process outlives the tests.
# warmup_target is a program that ends with warmup_status when run without arguments.
function(tarvenix_wine_session warmup_target warmup_status)
  add_test(NAME wine_session_start
           COMMAND ${CMAKE_BINARY_DIR}/wine-session start $<TARGET_FILE:${warmup_target}>
                   ${warmup_status})
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
  add_test(NAME wine_session_stop COMMAND ${CMAKE_BINARY_DIR}/wine-session stop)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session)
endfunction()
