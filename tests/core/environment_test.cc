// The core's environment: the service's own, without what the core family
// reads to find its files, and the asset folder the service sets.
#include <gtest/gtest.h>

#include "core/core_environment.h"

namespace orvel {
namespace {

TEST(coreEnvironment, DropsWhatTheCoreReadsAndSetsTheAssetFolder) {
  const std::vector<std::string> service{
      "PATH=/usr/bin",
      "XRAY_LOCATION_ASSET=/elsewhere",
      "XRAY_LOCATION_CONFDIR=/tmp/merge",
      "xray.location.asset=/x",
      "Xray.Location.ConfDir=/x",
      "V2RAY_LOCATION_ASSET=/x",
      "v2ray.location.confdir=/x",
      "v2Ray_anything=1",
      "XRAY_=",
      "xray.",
      // Names that only look alike stay.
      "XRAY=1",
      "XRAYS_X=1",
      "MY_XRAY_X=1",
      "V2RAYX=1",
      "HOME=/var/root",
  };
  EXPECT_EQ(coreEnvironment(service, "/data"),
            (std::vector<std::string>{"PATH=/usr/bin", "XRAY=1", "XRAYS_X=1", "MY_XRAY_X=1", "V2RAYX=1",
                                      "HOME=/var/root", "XRAY_LOCATION_ASSET=/data"}));
}

}  // namespace
}  // namespace orvel
