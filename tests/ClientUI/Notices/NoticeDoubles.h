#pragma once
// A host of the notices that records what they asked for; it applies the held-back rules to the
// windows it opens as the application object does, and passes popups and the tray's re-check on
// to the notices when it is given them.

#include <string>
#include <vector>

#include "ClientUI/Notices/ApplicationNotices.h"
#include "ClientUI/Notices/NoticeHost.h"
#include "ClientUI/Notices/SuppressedUIEvents.h"

namespace zln_test {

inline std::string Bytes(UIText const& text) { return std::string(AsStringView(text.Ref())); }

struct NoticeHostDouble : NoticeHost {
  void ShowMainDialog(bool force) override {
    if (suppressed != nullptr && suppressed->SuppressedMD(force)) return;
    calls.push_back(std::string("ShowMainDialog(") + (force ? "1" : "0") + ")");
  }
  void ShowActionRequestDialog(bool first, bool imminent, bool asked) override {
    if (suppressed != nullptr && suppressed->SuppressedARD(imminent || asked)) return;
    calls.push_back(std::string("ShowActionRequestDialog(") + (first ? "1" : "0") + (imminent ? "1" : "0") +
                    (asked ? "1" : "0") + ")");
  }
  void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) override {
    if (notices != nullptr) return notices->DisplayPopup(title, text, persistent, topmost);
    if (suppressed != nullptr && suppressed->SuppressedMessage(title, text)) return;
    calls.push_back("Popup(" + Bytes(title) + "|" + Bytes(text) + "|" + (persistent ? "1" : "0") +
                    (topmost ? "1" : "0") + ")");
  }
  void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) override {
    if (notices != nullptr) return notices->DisplayMessageBox(title, text, persistent, topmost);
    calls.push_back("MessageBox(" + Bytes(title) + "|" + Bytes(text) + "|" + (persistent ? "1" : "0") +
                    (topmost ? "1" : "0") + ")");
  }
  void ClearPopup() override {
    if (notices != nullptr) return notices->ClearPopup();
    calls.push_back("ClearPopup");
  }
  void ClearMessageBox() override {
    if (notices != nullptr) return notices->ClearMessageBox();
    calls.push_back("ClearMessageBox");
  }
  void Reveal() override { calls.push_back("Reveal"); }
  void UpdateTrayVisibility() override {
    calls.push_back("UpdateTrayVisibility");
    if (notices != nullptr) notices->UpdateTrayVisibility();
  }

  void EnterQuietMode(bool bringToFront) override {
    calls.push_back(bringToFront ? "EnterQuietMode(1)" : "EnterQuietMode(0)");
  }

  int Count(std::string const& call) const {
    int count = 0;
    for (std::string const& made : calls) count += made == call;
    return count;
  }

  SuppressedUIEvents* suppressed = nullptr;
  ApplicationNotices* notices = nullptr;
  std::vector<std::string> calls;
};

}  // namespace zln_test
