// Stand-in for the SMS user table until the outbox store is built: "admin" alone.
#include "smshubd/outbox.h"

void load_sms_users() {}
