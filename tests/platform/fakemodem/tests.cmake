smsrouter_folder_tests(platform/fakemodem LIBS fakemodem_lib common)
# The program tests start the built fakemodem.
target_compile_definitions(platform_fakemodem_unit_tests PRIVATE
  FAKEMODEM_PROGRAM="$<TARGET_FILE:fakemodem>")
add_dependencies(platform_fakemodem_unit_tests fakemodem)
