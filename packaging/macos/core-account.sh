# Shared by install.sh and uninstall.sh (sourced): the hidden system account
# the service runs a core as when the core needs no root (no tun inbound).
# Expects DSCL. Plain POSIX sh.

CORE_USER=_orvelcore
# System accounts live below 500, where macOS puts the users it creates.
CORE_ID_FIRST=200
CORE_ID_LAST=499

core_account_exists() {
  "$DSCL" . -read "/Users/$CORE_USER" UniqueID >/dev/null 2>&1
}

# free_system_id: prints the lowest id in the system range that no user has
# as UniqueID and no group as PrimaryGroupID, so user and group share it.
free_system_id() {
  taken=$({
    "$DSCL" . -list /Users UniqueID
    "$DSCL" . -list /Groups PrimaryGroupID
  } | awk '{ print $NF }') || return 1
  id=$CORE_ID_FIRST
  while [ "$id" -le "$CORE_ID_LAST" ]; do
    if ! printf '%s\n' "$taken" | grep -qx "$id"; then
      echo "$id"
      return 0
    fi
    id=$((id + 1))
  done
  return 1
}

# create_core_account: the group and the user, with no password, no login
# shell and no home; kept as it is when it exists already.
create_core_account() {
  core_account_exists && return 0
  id=$(free_system_id) || return 1
  "$DSCL" . -create "/Groups/$CORE_USER" PrimaryGroupID "$id" &&
    "$DSCL" . -create "/Groups/$CORE_USER" RealName "Orvel proxy core" &&
    "$DSCL" . -create "/Groups/$CORE_USER" Password '*' &&
    "$DSCL" . -create "/Users/$CORE_USER" UniqueID "$id" &&
    "$DSCL" . -create "/Users/$CORE_USER" PrimaryGroupID "$id" &&
    "$DSCL" . -create "/Users/$CORE_USER" RealName "Orvel proxy core" &&
    "$DSCL" . -create "/Users/$CORE_USER" UserShell /usr/bin/false &&
    "$DSCL" . -create "/Users/$CORE_USER" NFSHomeDirectory /var/empty &&
    "$DSCL" . -create "/Users/$CORE_USER" Password '*' &&
    "$DSCL" . -create "/Users/$CORE_USER" IsHidden 1
}

# remove_core_account: the user and its group; nothing to do when gone.
remove_core_account() {
  if core_account_exists; then "$DSCL" . -delete "/Users/$CORE_USER" || return 1; fi
  if "$DSCL" . -read "/Groups/$CORE_USER" PrimaryGroupID >/dev/null 2>&1; then
    "$DSCL" . -delete "/Groups/$CORE_USER" || return 1
  fi
  return 0
}
