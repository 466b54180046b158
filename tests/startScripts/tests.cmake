smsrouter_folder_tests(startScripts LIBS interface_bringup common SANDBOX_ARGS --netdevs)
