// Test-only: a vetted configuration made without the policy, for tests that
// launch simulator documents no policy would pass. Production code gets one
// only from checkConfig.
#pragma once

#include <utility>

#include "guard/vetted_config.h"

namespace orvel {

struct vettedConfigTestAccess {
  static vettedConfig make(jsonValue document, coreFacts facts) {
    return vettedConfig(std::move(document), std::move(facts));
  }
};

namespace testing {

inline vettedConfig vettedForTests(jsonValue document, coreFacts facts) {
  return vettedConfigTestAccess::make(std::move(document), std::move(facts));
}

// Facts of a document whose only listener is the API on `apiPort` (0: none).
inline vettedConfig vettedForTests(jsonValue document, int apiPort = 0, bool tun = false) {
  coreFacts facts;
  facts.apiPort = apiPort;
  facts.tun = tun;
  if (apiPort != 0) facts.bindPorts.push_back(apiPort);
  return vettedForTests(std::move(document), std::move(facts));
}

}  // namespace testing
}  // namespace orvel
