#pragma once
// The parts of the agent that evaluation consults while it decides a message's state: the action
// manager, the offer manager's mode, registration, the action scripts' classification of
// relevance fields and the control manager. Start-up installs them; a decision that needs one
// that is missing throws NoEvaluationService, except the control manager, without which no stop
// can have been requested. Also the clock of try delays, which tests replace. Main thread only.

#include <cstdint>
#include <functional>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

class ActionEvaluationPort;
class OfferModePort;
class RegistrationPort;
class SubsequentRelevancePort;
class TimingInspectorInterrupterPortHelper;

// Evaluation needed a part of the agent that start-up has not installed.
class NoEvaluationService : public DebuggableException {
 public:
  explicit NoEvaluationService(char const* which) : m_which(which) {}
  char const* Which() const { return m_which; }

 private:
  char const* m_which;
};

class EvaluationServices {
 public:
  EvaluationServices() = delete;

  // Null uninstalls.
  static void SetActionManager(ActionEvaluationPort const* manager);
  static void SetOfferMode(OfferModePort const* mode);
  static void SetRegistration(RegistrationPort const* registration);
  static void SetSubsequentRelevance(SubsequentRelevancePort const* classifier);
  static void SetControl(TimingInspectorInterrupterPortHelper* control);
  // Empty restores the system clock.
  static void SetClock(std::function<Instant()> clock);

  static ActionEvaluationPort const& ActionManager();
  static OfferModePort const& OfferMode();
  static RegistrationPort const& Registration();
  static SubsequentRelevancePort const& SubsequentRelevance();
  // Null when none is installed.
  static TimingInspectorInterrupterPortHelper* Control();
  static Instant Now();

  // Shorthands over the ports.
  static bool ActionOfInterest(std::uint32_t index);
  static bool StopRequested();
};
