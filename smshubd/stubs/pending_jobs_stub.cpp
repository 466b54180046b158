// Stand-in for the pending-jobs queue until it is built: an empty queue.
#include "smshubd/pending_jobs.h"

int map_job_positions() { return 0; }
void create_job_from_pending_jobs(int) {}
void add_to_pending_jobs(std::string_view) {}
void add_to_pending_jobs_broadcasttrigger(const std::string&, long long) {}
