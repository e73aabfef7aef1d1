// A configuration the policy has accepted, with the facts the core's launch
// needs, taken from what the policy checked rather than read again under
// rules of the launcher's own. Only checkConfig makes one, so a document can
// reach the core only through the policy.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace orvel {

struct coreFacts {
  // The API's port on 127.0.0.1, or 0 when there is no API section.
  int apiPort = 0;
  // A tun inbound is present.
  bool tun = false;
  // Every TCP port the core may listen on: each local inbound's port and the
  // API port; sorted, no duplicates.
  std::vector<int> bindPorts;
  // The plain names of every geo file the document makes the core read from
  // its data folder; sorted, no duplicates.
  std::vector<std::string> geoFiles;
};

class vettedConfig {
 public:
  vettedConfig(vettedConfig&&) = default;
  vettedConfig& operator=(vettedConfig&&) = default;

  // The rewritten document, as the core is to receive it.
  const jsonValue& document() const { return document_; }
  const coreFacts& facts() const { return facts_; }

 private:
  friend result<vettedConfig> checkConfig(jsonValue document);
  // The empty value of a refusal; never handed out.
  template <typename>
  friend class result;
  // Test support only (tests/support/vetted_for_tests.h): core tests launch
  // simulator documents that no policy would pass.
  friend struct vettedConfigTestAccess;

  vettedConfig() = default;
  vettedConfig(jsonValue document, coreFacts facts) : document_(std::move(document)), facts_(std::move(facts)) {}

  jsonValue document_;
  coreFacts facts_;
};

}  // namespace orvel
