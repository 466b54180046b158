# Helpers shared by the folders' CMakeLists.

# Apply the project's warning flags to a target.
function(smsrouter_target target)
  target_compile_options(${target} PRIVATE ${SMSROUTER_WARNINGS})
endfunction()

# Path of the sandbox tool that runs programs in their own appliance namespaces.
set(SMSROUTER_SANDBOX ${PROJECT_SOURCE_DIR}/platform/sandbox/sandbox)
