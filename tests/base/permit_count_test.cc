// Giving back a permit that was never taken is caught, not counted: this
// binary is built with assertions on, whatever the build type.
#include <gtest/gtest.h>

#include "base/permit_count.h"

namespace orvel {
namespace {

TEST(permitCountDeathTest, givingBackMoreThanWasTakenIsCaught) {
  permitCount permits(2);
  permits.take();
  permits.giveBack();
  EXPECT_DEATH(permits.giveBack(), "never taken");
}

TEST(permitCountDeathTest, takingWhenNoneIsFreeIsCaught) {
  permitCount permits(1);
  permits.take();
  EXPECT_FALSE(permits.available());
  EXPECT_DEATH(permits.take(), "none is free");
}

}  // namespace
}  // namespace orvel
