smsrouter_folder_tests(platform LIBS common)

# Holds a UDP port for the test that runs two sandboxes at once.
add_executable(platform_udp_hold ${CMAKE_CURRENT_SOURCE_DIR}/platform/helpers/udp_hold.cpp)
smsrouter_target(platform_udp_hold)

foreach(target platform_unit_tests platform_system_tests)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/platform/support)
    target_compile_definitions(${target} PRIVATE
      SMSROUTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SMSROUTER_BUILD_DIR="${CMAKE_BINARY_DIR}"
      SMSROUTER_SANDBOX="${SMSROUTER_SANDBOX}" UDP_HOLD="$<TARGET_FILE:platform_udp_hold>")
  endif()
endforeach()
if(TARGET platform_unit_tests)
  add_dependencies(platform_unit_tests platform_udp_hold)
endif()
