#!/bin/sh
# The tests that run a program as another user, from a tree that user
# cannot enter: the test binaries and the programs they run copied into a
# 0700 folder, with TMPDIR inside it too (a fresh clone in a home folder;
# macOS's per-user TMPDIR). Each must pass there, not skip.
#
# Usage: other_user_private_tree.sh SERVICE ORVELCTL SERVICE_E2E_TEST ORVELCTL_TEST
# Exit 77 (skipped) when not root: switching user needs it.
set -eu
[ "$(id -u)" = 0 ] || { echo "needs root to run programs as another user"; exit 77; }
private=$(mktemp -d "${TMPDIR:-/tmp}/orvel-private-XXXXXX")
trap 'rm -rf "$private"' EXIT
chmod 0700 "$private"
mkdir "$private/tree" "$private/tmp"
for f in "$@"; do cp "$f" "$private/tree/"; done
TMPDIR=$private/tmp
ORVEL_SERVICE_BIN=$private/tree/$(basename "$1")
ORVELCTL_BIN=$private/tree/$(basename "$2")
export TMPDIR ORVEL_SERVICE_BIN ORVELCTL_BIN
cd "$private/tree"

status=0
passes() {
  out=$("./$1" --gtest_filter="$2" 2>&1) || true
  if printf '%s\n' "$out" | grep -q '^\[  PASSED  \] 1 test\.$' && ! printf '%s\n' "$out" | grep -q SKIPPED; then
    echo "passed from a 0700 folder: $2"
  else
    printf '%s\n' "$out"
    echo "did not pass from a 0700 folder: $2"
    status=1
  fi
}
passes "$(basename "$3")" startupTest.FailedChownLeavesNoSocket
passes "$(basename "$4")" orvelctlTest.PermissionDeniedNamesTheSocketOwner
exit "$status"
