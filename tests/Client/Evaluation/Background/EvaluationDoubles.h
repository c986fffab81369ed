/*
 * Lets a test decide what evaluation hears from the five services and the clock it reaches through
 * EvaluationServices. The doubles answer from public fields or by simple fixed rules, and some
 * note what they were asked so that a test can check it afterwards. InstalledServices owns one of
 * each, registers their addresses when constructed and sets every registration back to null when
 * destroyed. It therefore has to outlive whatever evaluates during the test.
 */
#pragma once
// Doubles of the parts of the agent that evaluation consults, installed for the length of a test.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

namespace zln_test {

class FakeActionManager : public ActionEvaluationPort {
 public:
  bool GetActionOfInterestIndex(std::uint32_t& index) const override {
    // Written even when the answer is false, so a caller has to go by the return value.
    index = actionOfInterest;
    return hasActionOfInterest;
  }
  std::uint32_t CreateDeleteCount() const override { return createDeleteCount; }
  bool IsActiveAction() const override { return activeAction; }
  // Whole seconds.
  TimeInterval TryDelay(std::string_view text) const override {
    // The text must begin with a number: "90" gives 90 seconds, while std::stoll throws
    // std::invalid_argument on "soon".
    return TimeInterval::FromSeconds(std::stoll(std::string(text)));
  }
  bool hasActionOfInterest = false;
  std::uint32_t actionOfInterest = 0;
  std::uint32_t createDeleteCount = 0;
  bool activeAction = false;
};

class FakeOfferMode : public OfferModePort {
 public:
  bool Version3Mode() const override { return version3; }
  bool version3 = false;
};

class FakeRegistration : public RegistrationPort {
 public:
  Instant GetApparentServerDate() const override { return serverDate; }
  bool IsExpired(std::string_view endTime, bool useUtc) const override {
    asked.emplace_back(endTime);
    askedUtc = useUtc;
    return endTime == "expired";
  }
  bool IsDynamicDownloadsCompatible() const override { return true; }
  Instant serverDate;
  // Mutable because the const IsExpired notes each question here; entries stay in the order asked.
  mutable std::vector<std::string> asked;
  mutable bool askedUtc = false;
};

// The classes as the action scripts name them; throwing stands for an interruption.
class FakeSubsequentRelevance : public SubsequentRelevancePort {
 public:
  int DetermineSubsequentRelevanceState(std::string_view text) const override {
    if (interrupt) throw ControlAction();
    if (text == "Applicability") return 1;
    if (text == "Targeting") return 2;
    if (text == "Expiration") return 3;
    if (text == "Failure") return 4;
    return 0;
  }
  bool interrupt = false;
};

class FakeControl : public TimingInspectorInterrupterPortHelper {
 public:
  // Returns at once and only notes the length, so a paced evaluation takes no real time here.
  void DoSleep(unsigned milliseconds) override { slept.push_back(milliseconds); }
  bool GetStopRequest() const override { return stopRequested; }
  void ThrowIfMessage() override {
    if (messageWaiting) throw ControlAction();
  }
  void ThrowControlAction() override { throw ControlAction(); }
  std::vector<unsigned> slept;
  bool stopRequested = false;
  bool messageWaiting = false;
};

// Installs the doubles and a fixed clock; everything is uninstalled at the end.
class InstalledServices {
 public:
  InstalledServices() {
    EvaluationServices::SetActionManager(&actions);
    EvaluationServices::SetOfferMode(&offers);
    EvaluationServices::SetRegistration(&registration);
    EvaluationServices::SetSubsequentRelevance(&classes);
    EvaluationServices::SetControl(&control);
    // The lambda reads `now` through the captured this at each call, so a test moves the clock by
    // assigning the field.
    EvaluationServices::SetClock([this] { return now; });
  }
  ~InstalledServices() {
    EvaluationServices::SetActionManager(nullptr);
    EvaluationServices::SetOfferMode(nullptr);
    EvaluationServices::SetRegistration(nullptr);
    EvaluationServices::SetSubsequentRelevance(nullptr);
    EvaluationServices::SetControl(nullptr);
    EvaluationServices::SetClock(nullptr);
  }
  // A copy's destructor would unregister the services while the first object still relied on them.
  InstalledServices(InstalledServices const&) = delete;
  InstalledServices& operator=(InstalledServices const&) = delete;

  FakeActionManager actions;
  FakeOfferMode offers;
  FakeRegistration registration;
  FakeSubsequentRelevance classes;
  FakeControl control;
  Instant now = Instant(1'700'000'000'000'000);
};

}  // namespace zln_test
