#!/bin/sh
# Installs orvel-service as a LaunchDaemon and starts it.
#
#   sudo ./install.sh [-u UID] SERVICE_BINARY [DATA_FILE...]
#
# UID is the user allowed to open the control socket; without -u it is the
# user logged in at the console. DATA_FILEs (xray and its geo files) are
# copied into the data folder. Everything installed belongs to root and is
# writable by root only: the service runs as root and executes xray from the
# data folder, so no user may be able to replace either.
#
# For tests and staging, the environment may set:
#   ROOT       a prefix for every installed path (default: none)
#   LAUNCHCTL  the launchctl to run (default: /bin/launchctl)
#   OWNER      owner:group for installed files (default: root:wheel; when
#              ROOT is set and we are not root, ownership is left alone)
#   JOB_GONE_SECONDS  how long to wait for a running service to end (75)
set -eu
umask 022

LABEL=com.orvel.service
ROOT=${ROOT:-}
LAUNCHCTL=${LAUNCHCTL:-/bin/launchctl}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/launchd-job.sh"

helper_dir=$ROOT/Library/PrivilegedHelperTools
daemons_dir=$ROOT/Library/LaunchDaemons
data_dir="$ROOT/Library/Application Support/Orvel"
plist=$daemons_dir/$LABEL.plist
manifest=$data_dir/.installed-files

usage() {
  echo "usage: $0 [-u UID] SERVICE_BINARY [DATA_FILE...]" >&2
  exit 2
}
die() {
  echo "install.sh: $*" >&2
  exit 1
}

uid=
while getopts u: opt; do
  case $opt in
    u) uid=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
binary=$1
shift

if [ -z "$ROOT" ] && [ "$(id -u)" != 0 ]; then
  die "must run as root (sudo $0 ...)"
fi
[ -f "$binary" ] || die "no service binary at $binary"
for f in "$@"; do
  [ -f "$f" ] || die "no file at $f"
done
[ -f "$here/$LABEL.plist" ] || die "no $LABEL.plist beside this script"

if [ -z "$uid" ]; then
  uid=$(stat -f %u /dev/console 2>/dev/null) || die "cannot tell who is logged in at the console; give -u UID"
  # At the login window the console belongs to root, and a socket handed to
  # root would lock the application out.
  [ "$uid" != 0 ] || die "no user is logged in at the console; give -u UID"
fi
case $uid in
  '' | *[!0-9]*) die "the owner must be a numeric uid, not '$uid'" ;;
esac

if [ -n "${OWNER:-}" ]; then
  owner=$OWNER
elif [ -n "$ROOT" ] && [ "$(id -u)" != 0 ]; then
  owner=
else
  owner=root:wheel
fi
own() {
  if [ -n "$owner" ]; then chown "$owner" "$@"; fi
}

# put SOURCE TARGET MODE: a root-owned copy appears at TARGET in one rename,
# so a running program never sees a half-written file. The copy is the bytes
# alone, without extended attributes: a quarantine flag from a download must
# not follow xray into a folder whose programs root runs.
put() {
  tmp=$(dirname "$2")/.$(basename "$2").new
  rm -f "$tmp"
  cat "$1" >"$tmp"
  own "$tmp"
  chmod "$3" "$tmp"
  mv -f "$tmp" "$2"
}

# A running service is stopped first (on SIGTERM it puts the user's proxy
# settings back), and nothing is replaced before it has really ended.
stop_job || die "$LABEL is still running after ${JOB_GONE_SECONDS}s; nothing was changed"

mkdir -p "$helper_dir" "$daemons_dir"
put "$binary" "$helper_dir/orvel-service" 0755

tmp_plist=$daemons_dir/.$LABEL.plist.new
rm -f "$tmp_plist"
sed "s/__OWNER_UID__/$uid/" "$here/$LABEL.plist" >"$tmp_plist"
own "$tmp_plist"
chmod 0644 "$tmp_plist"
mv -f "$tmp_plist" "$plist"

# The data folder: root's, readable by all, writable by root only, also when
# an earlier install or a user left it otherwise.
mkdir -p "$data_dir"
own "$data_dir"
chmod 0755 "$data_dir"
for f in "$@"; do
  name=$(basename "$f")
  mode=0644
  [ "$name" != xray ] || mode=0755
  put "$f" "$data_dir/$name" "$mode"
  echo "$name" >>"$manifest"
done
# What uninstall.sh may remove again: the files named here, never the
# backups the service writes.
if [ -f "$manifest" ]; then
  sort -u "$manifest" >"$manifest.new"
  own "$manifest.new"
  chmod 0644 "$manifest.new"
  mv -f "$manifest.new" "$manifest"
fi

start_job "$plist" || die "launchctl bootstrap system $plist failed"
echo "installed $LABEL; the control socket belongs to uid $uid"
