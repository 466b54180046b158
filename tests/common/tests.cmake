smsrouter_folder_tests(common LIBS common util)
