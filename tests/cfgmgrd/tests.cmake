smsrouter_folder_tests(cfgmgrd LIBS cfgmgrd_handlers cfgmgrd_core common)
# The check of the project's semantics file reads it from the source tree.
target_compile_definitions(cfgmgrd_unit_tests PRIVATE SMSROUTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
