#pragma once
// Records what the application asked of its windows.

#include <string>
#include <vector>

#include "ClientUI/App/ApplicationWindows.h"

namespace zln_test {

struct WindowsDouble : ApplicationWindows {
  void CreateTray() override { calls.push_back("CreateTray"); }
  void CreateMainDialog() override { calls.push_back("CreateMainDialog"); }
  void Reveal() override { calls.push_back("Reveal"); }
  void OnQuietModeChange() override { calls.push_back("OnQuietModeChange"); }
  void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) override {
    calls.push_back(std::string("ShowActionRequestDialog(") + (first ? "1" : "0") + (powerOffImminent ? "1" : "0") +
                    (userAsked ? "1" : "0") + ")");
  }
  void UpdateMainDialogAvailability() override { calls.push_back("UpdateMainDialogAvailability"); }
  void UpdateTrayVisibility() override { calls.push_back("UpdateTrayVisibility"); }
  void UpdateBalloonState() override { calls.push_back("UpdateBalloonState"); }
  bool IsScreenSaverRunning() override { return screenSaver; }
  void ClearSuppressedActionRequestDialog() override { calls.push_back("ClearSuppressed"); }
  void TryPassiveReplaySuppressed() override { calls.push_back("TryPassiveReplay"); }
  void CloseWindows() override { calls.push_back("CloseWindows"); }

  int Count(std::string const& call) const {
    int count = 0;
    for (std::string const& made : calls) count += made == call;
    return count;
  }

  bool screenSaver = false;
  std::vector<std::string> calls;
};

}  // namespace zln_test
