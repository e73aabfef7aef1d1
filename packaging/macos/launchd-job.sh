# Shared by install.sh and uninstall.sh (sourced): stopping the LaunchDaemon
# and waiting for launchd to let go of it. Expects LABEL and LAUNCHCTL.
#
# `launchctl bootout` may return before the job has exited: the service
# takes up to its ExitTimeOut (60 s in the property list) to put the user's
# settings back, and launchd holds the label until then. Files replaced or
# removed, or a bootstrap, before that race the old job.

# Seconds to wait for the job to end; above ExitTimeOut, after which launchd
# kills it.
JOB_GONE_SECONDS=${JOB_GONE_SECONDS:-75}

job_loaded() {
  "$LAUNCHCTL" print "system/$LABEL" >/dev/null 2>&1
}

# wait_until_gone: 0 once launchd no longer knows the job, 1 after
# JOB_GONE_SECONDS.
wait_until_gone() {
  waited=0
  while job_loaded; do
    [ "$waited" -lt "$JOB_GONE_SECONDS" ] || return 1
    sleep 1
    waited=$((waited + 1))
  done
  return 0
}

# stop_job: boots a loaded job out and waits until it has ended; 1 when it
# is still there after JOB_GONE_SECONDS.
stop_job() {
  job_loaded || return 0
  # It may fail when the job is already on its way out: the wait decides.
  "$LAUNCHCTL" bootout "system/$LABEL" 2>/dev/null || true
  echo "stopping $LABEL (it puts the saved network settings back first)"
  wait_until_gone
}

# start_job PLIST: enables the job (a disabled one cannot be bootstrapped)
# and bootstraps it. A bootstrap that fails while launchd still holds the
# label (status 5, or the job still listed) is tried again, a few times.
start_job() {
  "$LAUNCHCTL" enable "system/$LABEL" || return 1
  tries=1
  while :; do
    status=0
    "$LAUNCHCTL" bootstrap system "$1" || status=$?
    [ "$status" -ne 0 ] || return 0
    [ "$tries" -lt 5 ] || return 1
    if [ "$status" -ne 5 ] && ! job_loaded; then return 1; fi
    wait_until_gone || return 1
    sleep 1
    tries=$((tries + 1))
  done
}
