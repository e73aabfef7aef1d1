/*
 * Ends the process through _exit, which skips atexit handlers and static destructors.
 */
#include "platform/process_exit.h"

#include <unistd.h>

namespace orvel {

void exitProcess(int status) { ::_exit(status); }

}  // namespace orvel
