#pragma once
// The suite set-up of the tests that run the UI program as another account on a display of
// their own: the account made first, then the X server; a test runs only when both exist.

#include <string>

#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/XServer.h"

namespace ui_process_test_support {

inline void StartAccountAndDisplay(ThrowawayAccount& account, XServer& x, std::string const& prefix) {
  account.Create(prefix);
  if (account.skip.empty()) x.Start();
}

inline void StopAccountAndDisplay(ThrowawayAccount& account, XServer& x) {
  x.Stop();
  account.Remove();
}

// Why a test cannot run, or empty.
inline std::string MissingAccountOrDisplay(ThrowawayAccount const& account, XServer const& x) {
  if (!account.skip.empty()) return account.skip;
  if (x.display.empty()) return "no X server: Xvfb (Debian package xvfb) is missing or did not start";
  return {};
}

}  // namespace ui_process_test_support
