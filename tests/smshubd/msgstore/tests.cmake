smsrouter_folder_tests(smshubd/msgstore LIBS msgstore_lib common)
