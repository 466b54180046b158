// Stand-in for the API status file until it is built: there is no status file.
#include "smshubd/api_status.h"

int record_api_status(int, int) { return 0; }
