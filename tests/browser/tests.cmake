# The web GUI in a headless browser (Debian's chromium, chromium-driver and python3-selenium),
# against the appliance booted in a sandbox with the fake modem on ttyS0.
add_test(NAME browser_gui
  COMMAND ${SMSROUTER_SANDBOX} --build ${CMAKE_BINARY_DIR} --modem ttyS0 --netdevs --
          /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/browser/gui_browser_test.py)
set_tests_properties(browser_gui PROPERTIES TIMEOUT 400
  ENVIRONMENT "SMSROUTER_TIME_SCALE=0.05;SMSROUTER_SOURCE_DIR=${PROJECT_SOURCE_DIR};SMSROUTER_BUILD_DIR=${CMAKE_BINARY_DIR};SMSROUTER_BROWSER_SHOTS=${CMAKE_BINARY_DIR}/browser-shots")
