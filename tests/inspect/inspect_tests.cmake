# The companion's tests: its commands run in-process (linked into unit_tests) and as the real
# program.
target_link_libraries(unit_tests PRIVATE tarvenix_inspect_lib)
target_compile_definitions(unit_tests PRIVATE
  TARVENIX_INSPECT_PATH="$<TARGET_FILE:tarvenix-inspect>")
add_dependencies(unit_tests tarvenix-inspect)
