// Scaling of the system's fixed sleeps, waits and timers.
// SMSROUTER_TIME_SCALE (a positive decimal, default 1) multiplies every such time,
// so tests can run the specified timings faster without changing anything else.
#pragma once

// The factor in force (read once from the environment).
double time_scale();

// Seconds scaled by the factor.
double scaled_seconds(double seconds);

// Sleep for the given specified time, scaled; restarts after signals until done.
void scaled_sleep(double seconds);
