# Shared part of the stand-ins for the appliance's outside scripts and tools. A stand-in is
# one executable file in bin/ (placed at /bin/<name> in the sandbox) or sbin/ (at
# /sbin/<name>) that starts with
#
#   #!/bin/bash
#   [ -n "${BASH_VERSION:-}" ] || exec /bin/bash "$0" "$@"
#   . "$(dirname "$(readlink -f "$0")")/../lib/standin.sh"
#   standin_record "$@"
#
# Record format: every call appends one line to /var/standin/<name>.calls holding the
# call's arguments, each quoted with bash's printf %q, joined by single blanks; a call
# without arguments appends an empty line. Reading a line back with
# eval "args=($line)" gives the arguments exactly.
#
# Settings a test gives (sandbox --setting KEY=VALUE) are files /var/standin/settings/KEY.

standin_name=$(basename "$(readlink -f "$0")")

standin_record() {
  local line=
  if (($#)); then
    printf -v line '%q ' "$@"
    line=${line% }
  fi
  mkdir -p /var/standin
  printf '%s\n' "$line" >>"/var/standin/$standin_name.calls"
}

# standin_setting KEY: the setting's path when a test set it; status 1 otherwise.
standin_setting() {
  local path=/var/standin/settings/$1
  [[ -f $path ]] || return 1
  printf '%s\n' "$path"
}
