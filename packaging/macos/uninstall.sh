#!/bin/sh
# Stops and removes orvel-service.
#
#   sudo ./uninstall.sh
#
# Stopping the service makes it put the user's saved proxy and DNS settings
# back and delete its backup files. A backup that is still there afterwards
# means a restore failed: the data folder is then kept whole, so the saved
# settings are not lost.
#
# For tests and staging, the environment may set ROOT (a prefix for every
# installed path), LAUNCHCTL (the launchctl to run) and JOB_GONE_SECONDS
# (how long to wait for the service to end, 75).
set -eu

LABEL=com.orvel.service
ROOT=${ROOT:-}
LAUNCHCTL=${LAUNCHCTL:-/bin/launchctl}
. "$(cd "$(dirname "$0")" && pwd)/launchd-job.sh"

helper_dir=$ROOT/Library/PrivilegedHelperTools
daemons_dir=$ROOT/Library/LaunchDaemons
data_dir="$ROOT/Library/Application Support/Orvel"
plist=$daemons_dir/$LABEL.plist
manifest=$data_dir/.installed-files

if [ $# -ne 0 ]; then
  echo "usage: $0" >&2
  exit 2
fi
if [ -z "$ROOT" ] && [ "$(id -u)" != 0 ]; then
  echo "uninstall.sh: must run as root (sudo $0)" >&2
  exit 1
fi

# Whether a backup is left can only be told once the service has ended: its
# restore on the way out removes them.
if ! stop_job; then
  echo "uninstall.sh: $LABEL is still running after ${JOB_GONE_SECONDS}s; nothing was removed (run this again)" >&2
  exit 1
fi

rm -f "$plist" "$helper_dir/orvel-service"

if [ -d "$data_dir" ]; then
  left=
  for f in proxy.json dns.json; do
    if [ -e "$data_dir/$f" ]; then left="$left $f"; fi
  done
  if [ -n "$left" ]; then
    echo "uninstall.sh: kept $data_dir: it still holds$left, the network settings saved before the service changed them, which could not all be put back. Check the proxy and DNS settings in System Settings > Network, then remove the folder." >&2
  else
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
fi
echo "removed $LABEL"
