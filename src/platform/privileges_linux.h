// The core's user and capabilities, changed by the launcher while it is
// still root.
#pragma once

#include <sys/types.h>

#include "base/error.h"

namespace orvel {

// Drops the supplementary groups and sets the real, effective and saved ids
// to `uid`/`gid`. Every capability but the tun core's three (CAP_NET_ADMIN,
// CAP_NET_BIND_SERVICE, CAP_NET_RAW) leaves the bounding set first, so no
// exec can give one back; a core that stays uid 0 is left with exactly those
// three when `tun` and with none otherwise, a core under another user with
// none. Raw system calls: they change only the calling
// thread, which is all there is in the launcher.
error dropPrivileges(uid_t uid, gid_t gid, bool tun);

// no_new_privs: no exec from here on gains privileges (set-user-id bits,
// file capabilities).
error forbidNewPrivileges();

}  // namespace orvel
