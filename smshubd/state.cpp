/*
 * Holds the one definition that the header's extern declaration refers to.
 */
#include "smshubd/state.h"

sms_server_state sms_server;
