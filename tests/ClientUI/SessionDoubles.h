/*
 * Lets a test steer what the UI session sees and read back what it did, through plain public
 * fields. The child and the exit hook note the calls made on them, while the clock and the
 * translator are handed to the session as functions.
 */
#pragma once
// Doubles of what the UI session asks of its neighbours: the child UI session and the exit
// hook; and a clock the test sets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientUI/ClientUISession.h"

namespace zln_test {

// An instant the test moves by hand.
struct ManualClock {
  Instant now{1'700'000'000'000'000};
  // The returned function holds a pointer to this object, so the object must outlive it and stay
  // in place. It reads the instant at each call: moving now after the session was built still
  // takes effect.
  UIClock Clock() {
    return [this] { return now; };
  }
};

// Records the kinds of the lists it was handed, in order.
struct ChildDouble : ChildUISessionPort {
  void RefreshApplication() override { calls.push_back("Refresh"); }
  void ProcessUIMessages() override { calls.push_back("Process"); }
  // Two lists come in together but leave one entry, and their contents aren't kept.
  void RelayOffers(std::vector<OfferNotification> const&, std::vector<OfferDescription> const&) override {
    calls.push_back("Offers");
  }
  // The overload chosen by the list's element type decides the name that is recorded. An empty
  // list is recorded like a full one.
  void Relay(std::vector<ActionRequest> const&) override { calls.push_back("ActionRequest"); }
  void Relay(std::vector<RemoveRequest> const&) override { calls.push_back("RemoveRequest"); }
  void Relay(std::vector<ProgressNotification> const&) override { calls.push_back("ProgressNotification"); }
  void Relay(std::vector<MessageRequest> const&) override { calls.push_back("MessageRequest"); }
  void Relay(std::vector<PageAvailable> const&) override { calls.push_back("PageAvailable"); }
  void Relay(std::vector<MainDialogEnable> const&) override { calls.push_back("MainDialogEnable"); }
  void Relay(std::vector<TrayModeMessage> const&) override { calls.push_back("TrayModeMessage"); }
  void Relay(std::vector<BalloonModeMessage> const&) override { calls.push_back("BalloonModeMessage"); }
  void Relay(std::vector<ActionRunningTray> const&) override { calls.push_back("ActionRunningTray"); }
  void Relay(std::vector<ActionHistoryInfo> const&) override { calls.push_back("ActionHistoryInfo"); }
  void Relay(std::vector<QuietModeStart> const&) override { calls.push_back("QuietModeStart"); }
  void Relay(std::vector<QuietModeEnd> const&) override { calls.push_back("QuietModeEnd"); }
  void Relay(std::vector<ActionProgress> const&) override { calls.push_back("ActionProgress"); }
  void Relay(std::vector<DownloadProgress> const&) override { calls.push_back("DownloadProgress"); }
  void Relay(std::vector<StartingDownload> const&) override { calls.push_back("StartingDownload"); }
  void Relay(std::vector<ActionScript> const&) override { calls.push_back("ActionScript"); }
  void Relay(std::vector<OfferRelevanceChange> const&) override { calls.push_back("OfferRelevanceChange"); }
  // Recorded under a shorter name than its type, unlike the other Relay overloads; expectations
  // must say "SiteTags".
  void Relay(std::vector<SiteCorvaneTagsNotification> const&) override { calls.push_back("SiteTags"); }

  // Grows over the life of the double; a test that wants just the latest calls has to clear it.
  std::vector<std::string> calls;
};

struct ExitHookDouble : SessionExitHook {
  // Reading the answer doesn't reset it: the check stays due until the test sets checkDue back.
  bool ExitCheckTimeout() override { return checkDue; }
  bool ParentAlive() override { return parentAlive; }
  bool PipesAlive() override { return pipesAlive; }
  bool ExitRequested() const override { return requested; }
  // Feeds ExitRequested, so a request made by the session is seen by its next query.
  void RequestExit() override { requested = true; }
  // Returns to the caller instead of ending the process, so a repeated exit shows up as a count of
  // 2.
  void CleanupAndExit() override { ++exits; }

  bool checkDue = false;
  bool parentAlive = true;
  bool pipesAlive = true;
  bool requested = false;
  int exits = 0;
};

inline UIText Text(char const* text) { return UIText(UTF8Ref(text)); }

// Copies the characters, so the string stays valid after the text is gone.
inline std::string TextOf(UIText const& text) { return std::string(AsStringView(text.Ref())); }

// A translation that marks every text it was asked for.
inline UITranslator MarkingTranslator() {
  // "Open" becomes "[Open]", which tells a translated text from one that was passed through
  // untouched.
  return [](std::string_view english) { return UIText(UTF8Ref("[" + std::string(english) + "]")); };
}

}  // namespace zln_test
