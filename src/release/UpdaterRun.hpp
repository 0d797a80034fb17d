// The updater's own chain, run for the publisher's check: the real
// TMainForm against the served release, in a scratch program folder at the
// installed version, with its effects recorded instead of done, so that
// nothing is stopped, started or removed on the publisher's machine.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/Crypto.hpp"

namespace release {

/// What the chain showed and did for one press of its button.
struct UpdaterRun {
  /// In order, each a kind and a text: "message" (a message box),
  /// "label" (the label as it stood when the next box opened, or at the
  /// end), "error box", "does" (an effect: "stop Tolvier.exe", "sleep
  /// 1000 ms", "start Tolvier.exe", "trash update") and "then" (how the run
  /// ended, when it installed the release).
  std::vector<std::pair<std::string, std::string>> user_sees;
  /// The listed files the updater fetched: each is counted when the label
  /// counts it, so a file refused or cut short is not.
  std::size_t fetched = 0;
  /// True when the run recorded the offered version and asked to quit.
  bool updated = false;
};

/// Presses the check button of a TMainForm for `base_url` (ending with
/// "/"), built with `public_keys` (none: an updater without keys) and
/// `product` (none: it takes a release of any product), whose
/// program folder is a new scratch folder holding a version.ini with
/// `installed` (empty: no version.ini) and, in itself and in its update
/// folder, the `folders` named (as the manifest writes them). Texts that
/// name the scratch folder name "<program folder>" instead. The chain's
/// failures are what it shows; throws std::runtime_error only when the
/// scratch folder cannot be made.
UpdaterRun RunUpdater(const std::string& base_url, const std::string& installed,
                      const std::vector<platform::PublicKey>& public_keys,
                      const std::string& product,
                      const std::vector<std::string>& folders);

}  // namespace release
