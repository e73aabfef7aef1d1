// Seatbelt through libSystem's sandbox_init_with_parameters, which the SDK
// leaves undeclared; it is the call /usr/bin/sandbox-exec makes, and the
// build's feature check proves it links.
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/seatbelt.h"

extern "C" {
int sandbox_init_with_parameters(const char* profile, uint64_t flags, const char* const parameters[],
                                 char** errorbuf);
void sandbox_free_error(char* errorbuf);
}

namespace orvel {

namespace {

error unavailable(error cause) { return error::wrap("core confinement unavailable: %w", std::move(cause)); }

}  // namespace

error applySeatbelt(const coreSandboxPaths& paths) {
  auto parameters = coreProfileParameters(paths);
  if (!parameters) return unavailable(parameters.err());
  // Key, value, key, value, ..., then a null.
  std::vector<const char*> list;
  for (const seatbeltParameter& p : *parameters) {
    list.push_back(p.key.c_str());
    list.push_back(p.value.c_str());
  }
  list.push_back(nullptr);
  const std::string profile(coreProfileText());
  char* failure = nullptr;
  // Flags 0: the first argument is the profile's text, not a built-in name.
  if (sandbox_init_with_parameters(profile.c_str(), 0, list.data(), &failure) == 0) return {};
  const int code = errno;
  if (failure == nullptr) return unavailable(error::fromErrno(code, "sandbox_init_with_parameters"));
  std::string text(failure);
  sandbox_free_error(failure);
  return unavailable(error::make(std::move(text)));
}

}  // namespace orvel
