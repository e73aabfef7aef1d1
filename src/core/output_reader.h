// Splits a child's output stream into log lines.
#pragma once

#include "core/output_log.h"
#include "platform/cancel_event.h"

namespace orvel {

// Reads `fd` until end of stream or a read error and adds each line to `log`:
// a line ends at "\n", which is dropped together with one "\r" right before
// it; an empty line is a line; a fragment left at the end is the last line
// (minus a trailing "\r"). The buffer starts at outputBufferBytes and doubles
// up to maxOutputLineBytes; a longer line is cut there (its first
// maxOutputLineBytes bytes become one entry) and the rest of it is read and
// dropped, so the writer is never left blocked on a full pipe.
//
// With `cancel`, the reader also stops soon after cancel->fire(), adding what
// it already holds; `fd` must then be non-blocking. Does not close `fd`.
void readOutputLines(int fd, outputLog& log, const cancelEvent* cancel);

}  // namespace orvel
