smsrouter_folder_tests(web LIBS webform_core cgi_common_api common)
