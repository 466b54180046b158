# Which libraries each test folder links. One line a folder.
smsrouter_folder_tests(common LIBS common)
