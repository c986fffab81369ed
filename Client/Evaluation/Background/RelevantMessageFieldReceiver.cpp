#include "Client/Evaluation/Background/RelevantMessageFieldReceiver.h"

#include <string_view>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/Background/RelevantMessage.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"

namespace {

std::string_view Named(ConstData name) { return name.AsStringView(); }

std::uint32_t FieldNumber(std::string_view text) {
  return AdviceListReceiver::ConstDataToUint32(ConstData(text));
}

}  // namespace

RelevantMessageFieldReceiver::RelevantMessageFieldReceiver(RelevantMessage& record)
    : m_record(record),
      m_applicability(AdviceListReceiver::context),
      m_targeting(AdviceListReceiver::context),
      m_failure(AdviceListReceiver::context),
      m_expiration(AdviceListReceiver::context) {}

RelevantMessageFieldReceiver::~RelevantMessageFieldReceiver() = default;

void RelevantMessageFieldReceiver::Start(unsigned long long) {
  m_applicability.Reset();
  m_targeting.Reset();
  m_failure.Reset();
  m_expiration.Reset();
  m_classification = 1;
  m_contentType.Reset(MIMEType::textPlain);
  for (Text* text : {&m_componentType, &m_subsequentRelevance, &m_reportCriteria, &m_successCriteria,
                     &m_groupErrorPolicy, &m_actionEndTime, &m_siteContext, &m_retryLimit, &m_tryLimit, &m_tryDelay,
                     &m_useUtc, &m_offer})
    text->Clear();
  m_hasTargeting = m_hasFailure = m_hasExpiration = false;
  m_failureGatesApplicability = m_clearChildApplicability = false;
  m_failureTested = m_applicabilityTested = false;
}

DataReceiver& RelevantMessageFieldReceiver::StartField(unsigned long long, ConstData nameData) {
  std::string_view const name = Named(nameData);
  if (name == "x-relevant-when") {
    switch (m_classification) {
      case 2:
        m_hasTargeting = true;
        return m_targeting;
      case 3:
        m_hasExpiration = true;
        return m_expiration;
      case 4:
        m_hasFailure = m_failureGatesApplicability = true;
        return m_failure;
      default:
        return m_applicability;
    }
  }
  if (name == "content-type") return m_fieldMaker(m_contentType);
  if (name == "x-action-component-type") return m_componentType;
  if (name == "action-retry-limit") return m_retryLimit;
  if (name == "action-try-limit") return m_tryLimit;
  if (name == "action-try-delay") return m_tryDelay;
  if (name == "action-end-time") return m_actionEndTime;
  if (name == "action-use-utc") return m_useUtc;
  if (name == "x-failed-when") {
    m_hasFailure = true;
    return m_failure;
  }
  if (name == "x-classify-subsequent-relevance") return m_subsequentRelevance;
  if (name == "x-report-criteria") return m_reportCriteria;
  if (name == "x-success-criteria") return m_successCriteria;
  if (name == "x-group-error-policy") return m_groupErrorPolicy;
  if (name == "site-context") return m_siteContext;
  if (name == "x-offer") return m_offer;
  return DataReceiver::Ignore();
}

void RelevantMessageFieldReceiver::EndField(unsigned long long) {
  if (m_subsequentRelevance.Text().empty()) return;
  int const state = EvaluationServices::SubsequentRelevance().DetermineSubsequentRelevanceState(m_subsequentRelevance.Text());
  if (state != 0) m_classification = state;
  m_subsequentRelevance.Clear();
}

bool RelevantMessageFieldReceiver::FailureResult() {
  if (!m_failureTested) {
    m_failure.Test();
    m_failureResult = m_failure.IsRelevant();
    m_failureTested = true;
  }
  return m_failureResult;
}

GuardResult const& RelevantMessageFieldReceiver::ApplicabilityResult() {
  if (!m_applicabilityTested) {
    m_applicability.Test(m_record.InitialResult());
    m_applicabilityTested = true;
  }
  return m_applicability.Result();
}

LineReceiver& RelevantMessageFieldReceiver::StartBody(unsigned long long bodyOffset) {
  AdviceList& list = m_record.List();
  MessageLocation& entry = m_record.Location();
  std::uint32_t const index = m_record.Index();
  MessageFlags const flags = entry.Flags();
  auto const has = [flags](MessageFlags bit) { return (flags & bit) != 0; };

  std::string_view const component = m_componentType.Text();
  bool const groupHeader = component == "Group Header";
  bool const startOrEnd = component == "Group StartAction" || component == "Group EndAction";
  bool const subAction = component == "Group SubAction";
  bool const runToCompletion = m_successCriteria.Text() == "RunToCompletion";
  bool const continueOnError = m_groupErrorPolicy.Text() != "AbortOnError";
  bool const isOrWasRelevant = m_reportCriteria.Text() == "IsOrWasRelevant";
  bool const version7 = has(kMessageActionContent70);
  TimeInterval const tryDelay =
      m_tryDelay.Text().empty() ? TimeInterval() : EvaluationServices::ActionManager().TryDelay(m_tryDelay.Text());
  bool failed = has(kMessageFailed);
  m_failureResult = failed;
  bool expired = has(kMessageExpired);
  bool retryPending = false;

  NewEvaluationContext const context(list, m_siteContext.Text());

  // Targeting: a part never targeted that is not targeted now is left as it was.
  bool targeted = false;
  bool untargeted = false;
  if (m_hasTargeting) {
    m_targeting.Test();
    bool const now = m_targeting.IsRelevant();
    if (has(kMessageBeenTargeted))
      targeted = now;
    else if (now)
      targeted = true;
    else
      untargeted = true;
  } else if (groupHeader || version7) {
    targeted = true;
  } else if (!has(kMessageBeenTargeted)) {
    untargeted = true;
  }

  if (!untargeted) {
    // Whether an earlier failure still holds.
    if (has(kMessageFailed)) {
      bool holds = true;
      bool settled = false;
      if (groupHeader) {
        NotationReference const notation(entry);
        settled = notation->Action().LastActiveLineNumber != 0;
      }
      if (!settled && version7) {
        NotationReference const notation(entry);
        settled = EvaluationServices::ActionOfInterest(index) ||
                  (notation->Action().StateFlags & ActionState::kRestartPending) != 0;
      }
      if (!settled) {
        if (m_hasFailure) {
          holds = FailureResult();
        } else if (version7 && groupHeader) {
          m_failureResult = list.AnyChildFailed(index);
          holds = m_failureResult;
        } else if (m_successCriteria.Text() == "OriginalRelevance") {
          m_failureResult = ApplicabilityResult().relevant;
          holds = m_failureResult;
        }
      }
      if (!holds) {
        failed = false;
        retryPending = version7 && tryDelay > TimeInterval() && m_successCriteria.Text() == "CustomRelevance";
      }
    } else {
      failed = false;
    }
    if (m_hasExpiration) {
      m_expiration.Test();
      expired = !m_expiration.IsRelevant();
    } else if (version7 && !m_actionEndTime.Text().empty()) {
      expired = EvaluationServices::Registration().IsExpired(m_actionEndTime.Text(), FieldNumber(m_useUtc.Text()) != 0);
    }
  }

  bool beenTargeted = !untargeted;
  GuardResult outcome;
  outcome.relevant = false;
  bool applicable = false;
  bool becameApplicable = false;
  bool evaluated = !(expired || startOrEnd || (untargeted && m_hasTargeting));
  if (evaluated) {
    applicable = has(kMessageApplicable);
    becameApplicable = has(kMessageBecameApplicable);
    if (groupHeader || version7) {
      Applicability found;
      found.applicable = applicable;
      found.becameApplicable = becameApplicable;
      DetermineApplicability(subAction, groupHeader, targeted, retryPending, found);
      applicable = found.applicable;
      becameApplicable = found.becameApplicable;
      outcome.fingerprint = applicable ? InspectionFingerprint::NotFingerprintable() : found.fingerprint;
      NotationReference const notation(entry);
      ActionState const& action = notation->Action();
      Instant const dateFalse = notation->DateFalse();
      TimeInterval const sinceFalse = EvaluationServices::Now() - dateFalse;
      bool const withinTryDelay = !found.actionOfInterest && !subAction && action.FirstActiveCount != 0 &&
                                  tryDelay != TimeInterval() && dateFalse != Instant() &&
                                  (sinceFalse < TimeInterval() || sinceFalse <= tryDelay);
      bool newlyRelevant = false;
      if (has(kMessageRelevant)) {
        outcome.relevant = action.ActiveCount == 0 ? applicable : (failed && applicable) || found.actionOfInterest;
      } else if (!applicable || withinTryDelay) {
        outcome.relevant = false;
      } else if (!groupHeader) {
        newlyRelevant = outcome.relevant = becameApplicable;
      } else {
        newlyRelevant = outcome.relevant = (becameApplicable && list.ChildApplicabilitySatisfied(index)) ||
                                           list.ChildApplicabilityBecameSatisfied(index);
      }
      if (newlyRelevant) {
        if (!subAction) becameApplicable = false;
        if (version7 && groupHeader) m_clearChildApplicability = true;
      }
    } else {
      if (m_failureGatesApplicability && !FailureResult()) {
        outcome.relevant = false;
      } else if (!targeted && m_hasTargeting) {
        outcome.relevant = false;
      } else {
        GuardResult const& guard = ApplicabilityResult();
        outcome.relevant = guard.relevant;
        outcome.fingerprint = guard.fingerprint;
      }
      applicable = outcome.relevant;
    }
  } else {
    applicable = becameApplicable = false;
  }
  if (isOrWasRelevant && !outcome.relevant && !has(kMessageHasBeenRelevant)) beenTargeted = false;
  m_record.AdviceStart(outcome, bodyOffset, m_contentType.Type(), beenTargeted, failed, evaluated ? false : expired,
                       tryDelay != TimeInterval(), runToCompletion, continueOnError, applicable, becameApplicable,
                       subAction, evaluated && m_clearChildApplicability);
  return LineReceiver::Ignore();
}

void RelevantMessageFieldReceiver::DetermineApplicability(bool subAction, bool groupHeader, bool targeted,
                                                          bool retryPending, Applicability& out) {
  MessageLocation& entry = m_record.Location();
  std::uint32_t const index = m_record.Index();
  NotationReference notation(entry);
  ActionState const& action = notation->Action();
  out.actionOfInterest =
      groupHeader ? action.LastActiveLineNumber != 0 : EvaluationServices::ActionOfInterest(index);
  if (out.actionOfInterest) return;

  std::uint32_t const retryLimit = FieldNumber(m_retryLimit.Text());
  std::uint32_t const tryLimit = FieldNumber(m_tryLimit.Text());
  bool retriesExhausted = false;
  if (!subAction && retryLimit < action.ActiveCount)
    retriesExhausted = FieldNumber(m_offer.Text()) == 0 || !EvaluationServices::OfferMode().Version3Mode();
  if (((action.StateFlags & ActionState::kRetriesExhausted) != 0) != retriesExhausted) {
    ActionState& settable = notation.Settable().Action();
    settable.StateFlags = retriesExhausted ? settable.StateFlags | ActionState::kRetriesExhausted
                                           : settable.StateFlags & ~ActionState::kRetriesExhausted;
  }
  ActionState const& state = notation->Action();
  bool const tryLimitReached = !subAction && tryLimit > 0 && tryLimit <= state.FirstActiveCount &&
                               (retriesExhausted || state.ActiveCount == 0);

  bool relevant = false;
  if (!(state.ActiveCount != 0 && retryPending) && (!m_failureGatesApplicability || FailureResult())) {
    GuardResult const& guard = ApplicabilityResult();
    relevant = guard.relevant;
    if (!m_failureResult) out.fingerprint = guard.fingerprint;
  }
  out.applicable = relevant && targeted && !tryLimitReached;
  if (!entry.Flag(kMessageRelevant) && (tryLimit == 0 || tryLimit > state.FirstActiveCount) && out.applicable &&
      !entry.Flag(kMessageApplicable))
    out.becameApplicable = true;
}

void RelevantMessageFieldReceiver::ReceiveEnd(unsigned long long position) { m_record.AdviceEnd(position); }
