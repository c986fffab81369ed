#include "Client/Sites/Subscription/ParseMasthead.h"

#include <exception>
#include <memory>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Crypto/Signatures/SignatureExceptions.h"

bool ParseMasthead(FileLocation const& location, Masthead& masthead, bool evaluateRelevance,
                   InspectorContext* context) {
  try {
    std::unique_ptr<GuardReceiverBase> const guard =
        evaluateRelevance ? std::make_unique<GuardReceiver>(context) : std::make_unique<GuardReceiverBase>();
    masthead.Load(location, *guard);
  } catch (NoAuthorizedSignature const& e) {
    EMsg::MastheadInvalidSignature(e.what());
    return false;
  } catch (...) {
    EMsg::MastheadLoadFailure();
    return false;
  }
  if (masthead.Values().versionComparison == versionEqual) {
    if (masthead.GetStatus() == 1) {
      EMsg::MastheadInvalidSignature();
      return false;
    }
    if (masthead.GetStatus() != 0 && !masthead.Values().gatherURL.empty()) return true;
  }
  EMsg::MastheadIncompatible();
  return false;
}
