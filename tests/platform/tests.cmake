smsrouter_folder_tests(platform LIBS common)
