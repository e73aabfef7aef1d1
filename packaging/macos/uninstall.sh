#!/bin/sh
# Stops and removes orvel-service.
#
#   sudo ./uninstall.sh
#
# Stopping the service makes it put the user's saved proxy and DNS settings
# back and delete its backup files. A backup still there afterwards means a
# restore failed, and only the service can put those settings back: it is
# started once more (its start-up restores what a backup holds) and stopped
# again. If a backup is still left then, nothing is removed, so the user
# keeps both the saved settings and the program that restores them.
#
# For tests and staging, the environment may set ROOT (a prefix for every
# installed path), LAUNCHCTL and DSCL (the programs to run), and the waits
# of launchd-job.sh (JOB_GONE_SECONDS, BOOTSTRAP_SECONDS, READY_SECONDS,
# POLL_SECONDS).
set -eu

LABEL=com.orvel.service
ROOT=${ROOT:-}
LAUNCHCTL=${LAUNCHCTL:-/bin/launchctl}
DSCL=${DSCL:-/usr/bin/dscl}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/launchd-job.sh"
. "$here/core-account.sh"

helper_dir=$ROOT/Library/PrivilegedHelperTools
daemons_dir=$ROOT/Library/LaunchDaemons
data_dir="$ROOT/Library/Application Support/Orvel"
plist=$daemons_dir/$LABEL.plist
manifest=$data_dir/.installed-files
rotation=$ROOT/etc/newsyslog.d/$LABEL.conf

if [ $# -ne 0 ]; then
  echo "usage: $0" >&2
  exit 2
fi
if [ -z "$ROOT" ] && [ "$(id -u)" != 0 ]; then
  echo "uninstall.sh: must run as root (sudo $0)" >&2
  exit 1
fi

still_running() {
  echo "uninstall.sh: $LABEL is still running after ${JOB_GONE_SECONDS}s; nothing was removed (run this again)" >&2
  exit 1
}

backups_left() {
  left=
  for f in proxy.json dns.json; do
    if [ -e "$data_dir/$f" ]; then left="$left $f"; fi
  done
  [ -n "$left" ]
}

# Whether a backup is left can only be told once the service has ended: its
# restore on the way out removes them.
stop_job || still_running

if backups_left && [ -f "$plist" ] && [ -f "$helper_dir/orvel-service" ]; then
  echo "the service left$left behind; starting it once more to put those settings back"
  if start_job "$plist"; then
    wait_for_answer || echo "uninstall.sh: $LABEL did not answer on $SOCKET after ${READY_SECONDS}s" >&2
  else
    echo "uninstall.sh: launchctl bootstrap system $plist failed" >&2
  fi
  stop_job || still_running
fi

if backups_left; then
  echo "uninstall.sh: nothing was removed: $data_dir still holds$left, the network settings saved before the service changed them, and the service could not put them back." >&2
  if [ -f "$plist" ]; then
    start="sudo launchctl bootstrap system $plist"
  else
    start="install it again with install.sh"
  fi
  echo "Check that every network service in System Settings > Network is there and enabled, then start the service ($start; it puts the settings back as it starts) and run this script again. $log_path says what failed." >&2
  exit 1
fi

rm -f "$plist" "$helper_dir/orvel-service" "$ctl_path" "$rotation"
# The log and the copies the rotation made of it.
rm -f "$log_path" "$log_path".[0-9]*
remove_core_account || echo "uninstall.sh: could not remove the system account $CORE_USER with $DSCL" >&2

if [ -d "$data_dir" ]; then
  # The service's record of its running core (left only if the service
  # died; nothing reads it once the service is gone).
  rm -f "$data_dir/core.json" "$data_dir/core.json.tmp"
  if [ -f "$manifest" ]; then
    while IFS= read -r name; do
      case $name in
        '' | . | .. | */*) ;;
        *) rm -f "$data_dir/$name" ;;
      esac
    done <"$manifest"
    rm -f "$manifest"
  fi
  if ! rmdir "$data_dir" 2>/dev/null; then
    echo "uninstall.sh: left $data_dir: it holds files this package did not install" >&2
  fi
fi
echo "removed $LABEL"
