// Stand-in for the send path until it is built: no API trigger is taken, no job is built.
#include "smshubd/send_sms.h"

int api_ProcessTrigs(std::string_view) { return 0; }
void dispatch_send_job(std::string_view) {}
api_trigger_state api_trigger;
std::int32_t api_id_from_name(std::string_view) { return 0; }
