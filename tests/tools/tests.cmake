smsrouter_folder_tests(tools LIBS cfgrestore_core portswap_core routeboot_core svcwatch_core tools_lib common
  SANDBOX_ARGS --netdevs)
