// The rule both settings follow, written once: a change saves the settings
// it finds only when no readable backup exists, then changes every service;
// a restore puts the backup back unless a later change owns the setting, and
// removes the file only after a pass without errors. Included by proxy.cc
// and dns.cc only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "netsetup/net_setup.h"
#include "platform/fs.h"

namespace orvel {

template <typename Backup, typename Read, typename Change>
changeOutcome netSetup::guardedChange(guardedSetting& setting, Read read, Change change) {
  // Owned from the first step: even a change that fails part-way may have
  // changed some services, and a restore decided before it must not undo it.
  setting.owner = ++lastSerial_;
  const changeToken token{setting.owner};
  auto names = services();
  if (!names) return {token, names.err()};

  // The backup of the first change stays as it is, whatever the services
  // are now.
  if (!load<Backup>(setting.file)) {
    result<Backup> fresh = read(*names);
    if (!fresh) return {token, fresh.err()};
    if (auto e = save(setting.file, *fresh)) return {token, std::move(e)};
  }

  std::vector<error> failures = change(*names);
  // Errors are counted, not services: a change fails only when there are as
  // many errors as services, which is certain when every service failed its
  // first step.
  if (!failures.empty() && failures.size() == names->size()) return {token, std::move(failures.front())};
  return {token, error()};
}

template <typename Backup, typename PutBack>
error netSetup::guardedRestore(guardedSetting& setting, changeToken undone, PutBack putBack) {
  if (setting.owner > undone.serial) return {};  // a later change owns the setting
  auto saved = load<Backup>(setting.file);
  if (!saved) return {};  // nothing to restore; a bad file stays
  auto names = services();
  if (!names) return names.err();

  std::vector<error> failures = putBack(*names, *saved);
  // The file goes only after a pass without errors; otherwise the next
  // restore repeats the whole pass.
  if (failures.empty()) return removePath(joinPath(dir_, std::string(setting.file)));
  return error::join(std::move(failures));
}

}  // namespace orvel
