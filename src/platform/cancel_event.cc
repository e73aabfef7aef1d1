#include "platform/cancel_event.h"

#include "platform/io.h"

namespace orvel {

result<std::shared_ptr<cancelEvent>> cancelEvent::make() {
  auto ends = makePipe();
  if (!ends) return ends.err();
  return std::shared_ptr<cancelEvent>(new cancelEvent(std::move(ends->readEnd), std::move(ends->writeEnd)));
}

void cancelEvent::fire() {
  if (fired_.exchange(true, std::memory_order_acq_rel)) return;
  // One byte into an empty pipe cannot block.
  (void)writeSome(writeEnd_.get(), "x", 1);
}

}  // namespace orvel
