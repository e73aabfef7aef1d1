#!/bin/sh
# Installs orvel-service as a LaunchDaemon, starts it, and waits until it
# answers on its socket.
#
#   sudo ./install.sh [-u UID] [-c ORVELCTL] SERVICE_BINARY [DATA_FILE...]
#
# UID is the user allowed to open the control socket; without -u it is the
# user logged in at the console. ORVELCTL is the client, installed as
# /usr/local/bin/orvelctl (default: the orvelctl beside SERVICE_BINARY).
# DATA_FILEs (xray and its geo files) are copied into the data folder.
# Everything installed belongs to root and is writable by root only: the
# service runs as root and executes xray from the data folder, so no user
# may be able to replace either. A hidden system account, _orvelcore, is
# created for the cores that need no root.
#
# For tests and staging, the environment may set:
#   ROOT       a prefix for every installed path (default: none)
#   LAUNCHCTL  the launchctl to run (default: /bin/launchctl)
#   DSCL       the dscl to run (default: /usr/bin/dscl)
#   OWNER      owner:group for installed files (default: root:wheel; when
#              ROOT is set and we are not root, ownership is left alone)
#   JOB_GONE_SECONDS, BOOTSTRAP_SECONDS, READY_SECONDS, POLL_SECONDS
#              the waits of launchd-job.sh (75, 20, 10 and 1 s)
set -eu
umask 022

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

usage() {
  echo "usage: $0 [-u UID] [-c ORVELCTL] SERVICE_BINARY [DATA_FILE...]" >&2
  exit 2
}
die() {
  echo "install.sh: $*" >&2
  exit 1
}

uid=
ctl=
while getopts u:c: opt; do
  case $opt in
    u) uid=$OPTARG ;;
    c) ctl=$OPTARG ;;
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
[ -n "$ctl" ] || ctl=$(dirname "$binary")/orvelctl
[ -f "$ctl" ] || die "no orvelctl at $ctl; give -c ORVELCTL"
for f in "$@"; do
  [ -f "$f" ] || die "no file at $f"
done
[ -f "$here/$LABEL.plist" ] || die "no $LABEL.plist beside this script"
[ -f "$here/$LABEL.newsyslog.conf" ] || die "no $LABEL.newsyslog.conf beside this script"

# is_arm64_macho FILE: a thin arm64 Mach-O (magic 0xfeedfacf and CPU type
# 0x0100000c, little-endian), or a universal one that lipo says holds arm64.
# A Linux build or an Intel-only one would leave launchd restarting a
# program that cannot run.
is_arm64_macho() {
  magic=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  case $magic in
    cffaedfe0c000001) return 0 ;;
    cafebabe*) lipo -archs "$1" 2>/dev/null | tr ' ' '\n' | grep -qx arm64 ;;
    *) return 1 ;;
  esac
}
is_arm64_macho "$binary" || die "$binary is not an arm64 Mach-O program (build it on a Mac with cmake --preset macos-arm64-release)"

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
mkdir -p "$(dirname "$ctl_path")"
put "$ctl" "$ctl_path" 0755
mkdir -p "$(dirname "$rotation")"
put "$here/$LABEL.newsyslog.conf" "$rotation" 0644
create_core_account || die "cannot create the system account $CORE_USER with $DSCL"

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
if ! wait_for_answer; then
  echo "install.sh: $LABEL was started but does not answer on $SOCKET after ${READY_SECONDS}s" >&2
  show_log_tail
  exit 1
fi
echo "installed $LABEL; the control socket belongs to uid $uid"
