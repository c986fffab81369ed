#include "Client/Evaluation/Background/EvaluationServices.h"

#include <utility>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

namespace {

ActionEvaluationPort const* gActionManager = nullptr;
OfferModePort const* gOfferMode = nullptr;
RegistrationPort const* gRegistration = nullptr;
SubsequentRelevancePort const* gSubsequentRelevance = nullptr;
TimingInspectorInterrupterPortHelper* gControl = nullptr;
std::function<Instant()> gClock;

template <typename Port>
Port const& Required(Port const* port, char const* which) {
  if (port == nullptr) throw NoEvaluationService(which);
  return *port;
}

}  // namespace

void EvaluationServices::SetActionManager(ActionEvaluationPort const* manager) { gActionManager = manager; }
void EvaluationServices::SetOfferMode(OfferModePort const* mode) { gOfferMode = mode; }
void EvaluationServices::SetRegistration(RegistrationPort const* registration) { gRegistration = registration; }
void EvaluationServices::SetSubsequentRelevance(SubsequentRelevancePort const* classifier) {
  gSubsequentRelevance = classifier;
}
void EvaluationServices::SetControl(TimingInspectorInterrupterPortHelper* control) { gControl = control; }
void EvaluationServices::SetClock(std::function<Instant()> clock) { gClock = std::move(clock); }

ActionEvaluationPort const& EvaluationServices::ActionManager() { return Required(gActionManager, "action manager"); }
OfferModePort const& EvaluationServices::OfferMode() { return Required(gOfferMode, "offer manager"); }
RegistrationPort const& EvaluationServices::Registration() { return Required(gRegistration, "registration"); }
SubsequentRelevancePort const& EvaluationServices::SubsequentRelevance() {
  return Required(gSubsequentRelevance, "action scripts");
}
TimingInspectorInterrupterPortHelper* EvaluationServices::Control() { return gControl; }
Instant EvaluationServices::Now() { return gClock ? gClock() : Instant::Now(); }

bool EvaluationServices::ActionOfInterest(std::uint32_t index) {
  std::uint32_t action = 0;
  return ActionManager().GetActionOfInterestIndex(action) && action == index;
}

bool EvaluationServices::StopRequested() { return gControl != nullptr && gControl->GetStopRequest(); }
