# Shared by install.sh and uninstall.sh (sourced): stopping and starting the
# LaunchDaemon, waiting for launchd to let go of it and for the service to
# answer. Expects LABEL, LAUNCHCTL, ROOT; plain POSIX sh (macOS runs it with
# bash 3.2 and BSD tools).
#
# `launchctl bootout` may return before the job has exited: the service
# takes up to its ExitTimeOut (60 s in the property list) to put the user's
# settings back, and launchd holds the label until then. Files replaced or
# removed, or a bootstrap, before that race the old job.

# Seconds to wait for the job to end; above ExitTimeOut, after which launchd
# kills it.
JOB_GONE_SECONDS=${JOB_GONE_SECONDS:-75}
# Seconds a bootstrap is retried while launchd still holds the label: it
# answers 5 or 37 for some seconds after a bootout, even once `print` no
# longer lists the job.
BOOTSTRAP_SECONDS=${BOOTSTRAP_SECONDS:-20}
# Seconds a started service has to answer on its socket.
READY_SECONDS=${READY_SECONDS:-10}
# Pause between two looks at launchd or the socket (tests shorten it).
POLL_SECONDS=${POLL_SECONDS:-1}

SOCKET=/var/run/orvel-core.sock
ctl_path=$ROOT/usr/local/bin/orvelctl
log_path=$ROOT/Library/Logs/orvel-service.log

# poll_until SECONDS COMMAND...: 0 as soon as COMMAND succeeds, 1 when it
# still fails after SECONDS (it is tried once more at the end).
poll_until() {
  limit=$(($(date +%s) + $1))
  shift
  while ! "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep "$POLL_SECONDS"
  done
  return 0
}

job_loaded() {
  "$LAUNCHCTL" print "system/$LABEL" >/dev/null 2>&1
}

job_gone() {
  ! job_loaded
}

# stop_job: boots a loaded job out and waits until it has ended; 1 when it
# is still there after JOB_GONE_SECONDS.
stop_job() {
  job_loaded || return 0
  # It may fail when the job is already on its way out: the wait decides.
  "$LAUNCHCTL" bootout "system/$LABEL" 2>/dev/null || true
  echo "stopping $LABEL (it puts the saved network settings back first)"
  poll_until "$JOB_GONE_SECONDS" job_gone
}

# bootstrap_once PLIST: 0 when loaded; 1 (and stops the retries) for a
# failure other than launchd still holding the label, which is 5
# (Input/output error) or 37 (Operation already in progress).
bootstrap_once() {
  status=0
  "$LAUNCHCTL" bootstrap system "$1" || status=$?
  case $status in
    0) return 0 ;;
    5 | 37) return 1 ;;
    *) bootstrap_failed=$status; return 0 ;;
  esac
}

# start_job PLIST: enables the job (a disabled one cannot be bootstrapped)
# and bootstraps it, retrying for BOOTSTRAP_SECONDS while launchd still
# holds the label.
start_job() {
  "$LAUNCHCTL" enable "system/$LABEL" || return 1
  bootstrap_failed=
  poll_until "$BOOTSTRAP_SECONDS" bootstrap_once "$1" || return 1
  [ -z "$bootstrap_failed" ]
}

service_answers() {
  "$ctl_path" -socket "$SOCKET" hello >/dev/null 2>&1
}

# wait_for_answer: 0 once the service answers hello on its socket; it opens
# the socket only after putting back what an earlier run left, so an answer
# also means that restore has been tried. 1 after READY_SECONDS.
wait_for_answer() {
  poll_until "$READY_SECONDS" service_answers
}

# show_log_tail: the end of the service's own log, on standard error.
show_log_tail() {
  if [ -s "$log_path" ]; then
    echo "the end of $log_path:" >&2
    tail -n 20 "$log_path" >&2
  else
    echo "$log_path is empty or missing" >&2
  fi
}
