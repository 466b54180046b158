#!/bin/bash
# Stand-in for the ping, traceroute and reboot script: records its arguments.
[ -n "${BASH_VERSION:-}" ] || exec /bin/bash "$0" "$@"
. "$(dirname "$(readlink -f "$0")")/../lib/standin.sh"
standin_record "$@"
exit 0
