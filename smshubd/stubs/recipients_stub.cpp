// Stand-in for the recipient set until it is built: groups add nothing.
#include "smshubd/recipients.h"

int recipient_count = 0;

int add_group_members(std::string_view, recipient_node&) { return 1; }
void write_job_numbers(const recipient_node&, std::FILE*) {}
void free_recipient_set(recipient_node&) {}
