// Stand-ins for the SMS page headers, user level, modem status and CSV generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_get_csv_file)
PAGE_GENERATOR_STUB(gen_get_csv_file_name)
PAGE_GENERATOR_STUB(gen_signal_display)
PAGE_GENERATOR_STUB(gen_totSentMsg)
PAGE_GENERATOR_STUB(gen_csv_format_file)
PAGE_GENERATOR_STUB(gen_csv_format_file_status)
PAGE_GENERATOR_STUB(gen_disp_smssend)
PAGE_GENERATOR_STUB(gen_disp_smsinbox)
PAGE_GENERATOR_STUB(gen_disp_smsoutbox)
PAGE_GENERATOR_STUB(gen_check_user_level)
PAGE_GENERATOR_STUB(gen_disp_homepage)
