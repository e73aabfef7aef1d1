# Feature checks for the platform layer. Each HAVE_* switches one Linux (or
# glibc) call on; without it the portable POSIX path is used, as on macOS.
include(CheckSymbolExists)
include(CheckCXXSourceCompiles)

set(ORVEL_PLATFORM_DEFS "")
if(NOT ORVEL_PORTABLE)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(pipe2 "unistd.h;fcntl.h" HAVE_PIPE2)
  check_symbol_exists(accept4 "sys/socket.h" HAVE_ACCEPT4)
  check_symbol_exists(SOCK_CLOEXEC "sys/socket.h" HAVE_SOCK_CLOEXEC)
  check_symbol_exists(MSG_NOSIGNAL "sys/socket.h" HAVE_MSG_NOSIGNAL)
  check_symbol_exists(posix_spawn_file_actions_addchdir_np "spawn.h" HAVE_SPAWN_ADDCHDIR)
  check_symbol_exists(posix_spawn_file_actions_addclosefrom_np "spawn.h" HAVE_SPAWN_ADDCLOSEFROM)
  check_symbol_exists(POSIX_SPAWN_CLOEXEC_DEFAULT "spawn.h" HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT)
  check_symbol_exists(F_FULLFSYNC "fcntl.h" HAVE_F_FULLFSYNC)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  foreach(flag HAVE_PIPE2 HAVE_ACCEPT4 HAVE_SOCK_CLOEXEC HAVE_MSG_NOSIGNAL HAVE_SPAWN_ADDCHDIR
               HAVE_SPAWN_ADDCLOSEFROM HAVE_POSIX_SPAWN_CLOEXEC_DEFAULT HAVE_F_FULLFSYNC)
    if(${flag})
      list(APPEND ORVEL_PLATFORM_DEFS ${flag}=1)
    endif()
  endforeach()
else()
  # The portable build starts children the way a Mac does: posix_spawn with
  # a working directory, and every descriptor above 2 closed in the child.
  # Linux has no POSIX_SPAWN_CLOEXEC_DEFAULT, so the spawn marks them all
  # close-on-exec itself just before (ORVEL_SPAWN_MARK_CLOEXEC).
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(posix_spawn_file_actions_addchdir_np "spawn.h" HAVE_SPAWN_ADDCHDIR)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(HAVE_SPAWN_ADDCHDIR)
    list(APPEND ORVEL_PLATFORM_DEFS HAVE_SPAWN_ADDCHDIR=1 ORVEL_SPAWN_MARK_CLOEXEC=1)
  endif()
endif()
message(STATUS "orvel platform features: ${ORVEL_PLATFORM_DEFS}")

# Seatbelt, the core's confinement on macOS: libSystem exports
# sandbox_init_with_parameters but no header declares it, so the check links
# a declaration of our own. Without it the platform layer's applySeatbelt
# fails closed.
check_cxx_source_compiles("
#include <cstdint>
extern \"C\" int sandbox_init_with_parameters(const char*, uint64_t, const char* const[], char**);
extern \"C\" void sandbox_free_error(char*);
int main() {
  char* failure = nullptr;
  int r = sandbox_init_with_parameters(\"(version 1)\", 0, nullptr, &failure);
  sandbox_free_error(failure);
  return r;
}" HAVE_SANDBOX_INIT_WITH_PARAMETERS)
