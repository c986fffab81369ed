#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Evaluation/Background/EvaluationLog.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/Background/ResumeState.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Core/Overflow.h"
#include "Core/Parsing/IntervalText.h"
#include "Files/FileVersion.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

namespace {

constexpr InspectionFingerprint kNull = InspectionFingerprint::NotFingerprintable();

std::uint32_t Number(std::string_view text) { return AdviceListReceiver::ConstDataToUint32(ConstData(text)); }

// The decimal id that names a timed test, written on the stack: a cycle times a test for nearly
// every message, and a string made for each was a measurable share of it.
class IdText {
 public:
  explicit IdText(std::uint64_t id) : m_end(std::to_chars(m_digits, m_digits + sizeof m_digits, id).ptr) {}
  std::string_view View() const { return {m_digits, static_cast<std::size_t>(m_end - m_digits)}; }

 private:
  char m_digits[20];
  char* m_end;
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// What StartBody works out for one part.
struct EasyBackgroundReceiver::Part {
  bool groupHeader = false;
  bool subAction = false;
  bool startOrEnd = false;
  bool isOrWasRelevant = false;
  bool version7 = false;
  bool parentGroup = false;
  bool parentWouldBeRelevant = false;
  // What this part's children see as parent-would-be-relevant.
  bool childrenWouldBeRelevant = false;
  bool targeted = false;
  bool untargeted = false;
  // Targeted now or before, or needing no targeting.
  bool reachedFailure = false;
  bool failed = false;
  bool retryPending = false;
  bool expired = false;
  bool actionOfInterest = false;
  bool applicable = false;
  bool becameApplicable = false;
  bool relevant = false;
  TimeInterval tryDelay;
  InspectionFingerprint fingerprint = kNull;
};

EvaluationPeriods& EasyBackgroundReceiver::Periods() {
  static EvaluationPeriods periods;
  return periods;
}

EasyBackgroundReceiver::EasyBackgroundReceiver(AdviceList& list, ResumeState& resume)
    : AdviceListReceiver(list),
      m_resume(resume),
      m_applicability(AdviceListReceiver::context),
      m_targeting(AdviceListReceiver::context),
      m_failure(AdviceListReceiver::context),
      m_expiration(AdviceListReceiver::context) {
  // Most messages of a cycle keep their answers: their relevance text is parsed only when it
  // has to be evaluated again, and a guard that received nothing is not emptied again.
  for (GuardReceiver* guard : {&m_applicability, &m_targeting, &m_failure, &m_expiration}) guard->SetDeferred(true);
}

EasyBackgroundReceiver::~EasyBackgroundReceiver() = default;

void EasyBackgroundReceiver::ForgetDependencyStates() {
  for (GuardReceiver* guard : {&m_applicability, &m_targeting, &m_failure, &m_expiration})
    guard->ForgetDependencyStates();
}

void EasyBackgroundReceiver::FollowPublishedContext() {
  if (m_applicability.evaluator.Context() == AdviceListReceiver::context) return;
  for (GuardReceiver* guard : {&m_applicability, &m_targeting, &m_failure, &m_expiration})
    guard->UseContext(AdviceListReceiver::context);
  m_guardsToEmpty = 0;
}

void EasyBackgroundReceiver::StartFile(MessageFile& file) {
  AdviceListReceiver::StartFile(file);
  m_eligible = MacintoshPlatform::OptionsManager::GetEnableSideLineOptimization() && m_resume.resumeOffset == 0;
  m_sideLine.Clear();
  m_wouldBeRelevant.clear();
  m_wouldBeRelevantOverflow = 0;
}

void EasyBackgroundReceiver::PrepareForOptimizations() {
  m_fileLastEnd = 0;
  AdviceList const& list = List();
  for (std::uint32_t i = FirstIndex(); i < list.EntryCount() && list.Entry(i).File() == File(); ++i)
    m_fileLastEnd = list.Entry(i).RangeEnd();
}

void EasyBackgroundReceiver::ClearCaches(bool all) { m_applicability.evaluator.ClearCaches(all); }

void EasyBackgroundReceiver::Start(unsigned long long position) {
  AdviceListReceiver::Start(position);
  if (File() != nullptr) {
    Site const* const site = AdviceList::SiteOf(*File());
    SiteMapHolder::SetCurrentSite(site != nullptr ? site->Entry() : nullptr);
  }
  // Only a guard that may hold something is emptied: the conditions other than the applicability
  // come with few parts, and a guard that got none in the part before (whose flags are still
  // set here) is as empty as its last emptying left it. One that could not be emptied is tried
  // again at the next part.
  unsigned const toEmpty = m_guardsToEmpty | kApplicabilityGuard | (m_hasTargeting ? kTargetingGuard : 0u) |
                           (m_hasFailure ? kFailureGuard : 0u) | (m_hasExpiration ? kExpirationGuard : 0u);
  m_guardsToEmpty = 0;
  unsigned bit = kApplicabilityGuard;
  for (GuardReceiver* guard : {&m_applicability, &m_targeting, &m_failure, &m_expiration}) {
    if ((toEmpty & bit) != 0) {
      try {
        guard->Reset();
      } catch (...) {
        m_guardsToEmpty |= bit;
        EvaluationLog::Client("Guard::Reset() failed in evaluation.");
      }
    }
    bit <<= 1;
  }
  m_classification = 1;
  m_id.Clear();
  for (Text* text : {&m_childPeriod, &m_period, &m_componentType, &m_subsequentRelevance, &m_reportCriteria,
                     &m_successCriteria, &m_minimumVersion, &m_actionEndTime, &m_includeInGroup, &m_siteContext,
                     &m_tryLimit, &m_tryDelay, &m_retryLimit, &m_offer, &m_suppressReporting, &m_useUtc})
    text->Clear();
  m_relevancePresent = m_relevanceAccepted = m_hasTargeting = m_hasFailure = false;
  m_failureGatesApplicability = m_hasExpiration = m_anyHeaderField = false;
  m_failureTested = m_failureResult = m_applicabilityTested = false;
  if (Invalid()) return;
  if (AdviceListIndex() >= List().EntryCount()) {
    EvaluationLog::Client("MFE: advicelist index too big in EasyBackgroundReceiver::Start");
    m_eligible = false;
    throw MessageFileError(File());
  }
  MessageLocation const& entry = List().Entry(AdviceListIndex());
  if (entry.File() != File() || entry.RangeStart() != position) {
    EvaluationLog::Client("MFE: wrong file or clock in EasyBackgroundReceiver::Start");
    m_eligible = false;
    throw MessageFileError(File());
  }
}

DataReceiver& EasyBackgroundReceiver::StartField(unsigned long long, ConstData nameData) {
  m_anyHeaderField = true;
  std::string_view const name = nameData.AsStringView();
  // The names are told apart by their lengths first: every part brings several fields, most of
  // them of no interest here.
  switch (name.size()) {
    case 7:
      if (name == "x-offer") return m_offer;
      break;
    case 12:
      if (name == "content-type") return ContentTypeField();
      if (name == "x-corvane-id") return m_id;
      if (name == "site-context") return m_siteContext;
      break;
    case 13:
      if (name == "x-failed-when") {
        m_hasFailure = true;
        return m_failure;
      }
      break;
    case 14:
      if (name == "action-use-utc") return m_useUtc;
      break;
    case 15:
      if (name == "x-relevant-when") return RelevanceField();
      if (name == "action-end-time") return m_actionEndTime;
      break;
    case 16:
      if (name == "action-try-limit") return m_tryLimit;
      if (name == "action-try-delay") return m_tryDelay;
      break;
    case 17:
      if (name == "x-report-criteria") return m_reportCriteria;
      break;
    case 18:
      if (name == "action-retry-limit") return m_retryLimit;
      if (name == "x-success-criteria") return m_successCriteria;
      break;
    case 23:
      if (name == "x-action-component-type") return m_componentType;
      break;
    case 27:
      if (name == "x-action-suppress-reporting") return m_suppressReporting;
      break;
    case 29:
      if (name == "x-relevance-evaluation-period") return ParentIsRelevant() ? m_period : DataReceiver::Ignore();
      break;
    case 31:
      if (name == "x-classify-subsequent-relevance") return m_subsequentRelevance;
      break;
    case 32:
      if (name == "x-include-in-group-applicability") return m_includeInGroup;
      break;
    case 35:
      if (name == "x-relevance-child-evaluation-period") return ParentIsRelevant() ? m_childPeriod : DataReceiver::Ignore();
      break;
    case 40:
      if (name == "x-zelnor-minimum-required-client-version") return m_minimumVersion;
      break;
    default:
      break;
  }
  return DataReceiver::Ignore();
}

DataReceiver& EasyBackgroundReceiver::RelevanceField() {
  m_relevancePresent = true;
  if (Invalid()) return DataReceiver::Ignore();
  if (m_componentType.Text() == "Group SubAction" || ParentIsRelevant()) {
    if (List().Entry(AdviceListIndex()).Flag(kMessageInTrash)) return DataReceiver::Ignore();
    m_relevanceAccepted = true;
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
  // Below a part that is not relevant only a group header's conditions other than its
  // applicability are kept, and only for content older than version 7.
  bool parentGroup = false;
  bool parentVersion7 = false;
  GetParentAttributes(parentGroup, parentVersion7);
  bool const version7 = m_minimumVersion.Text().empty()
                            ? parentVersion7
                            : WinVersionFromString(ConstData(m_minimumVersion.Text())) >=
                                  MergeContentReceiver::ActionContentVersion70();
  if (version7 || m_componentType.Text() != "Group Header") return DataReceiver::Ignore();
  switch (m_classification) {
    case 2:
      m_hasTargeting = true;
      return m_targeting;
    case 3:
      m_hasExpiration = true;
      return m_expiration;
    case 4:
      m_hasFailure = true;
      return m_failure;
    default:
      return DataReceiver::Ignore();
  }
}

void EasyBackgroundReceiver::EndField(unsigned long long) {
  if (m_subsequentRelevance.Text().empty()) return;
  int const state =
      EvaluationServices::SubsequentRelevance().DetermineSubsequentRelevanceState(m_subsequentRelevance.Text());
  if (state != 0) m_classification = state;
  m_subsequentRelevance.Clear();
}

LineReceiver& EasyBackgroundReceiver::StartBody(unsigned long long position) {
  LineReceiver& body = AdviceListReceiver::StartBody(position);
  if (Invalid()) return body;
  std::uint32_t const index = AdviceListIndex();
  Decide(List().Entry(index), index, PartStart());
  return body;
}

void EasyBackgroundReceiver::ReceiveEnd(unsigned long long position) {
  Periods().PopChildPeriod();
  if (m_wouldBeRelevantOverflow != 0)
    --m_wouldBeRelevantOverflow;
  else if (!m_wouldBeRelevant.empty())
    m_wouldBeRelevant.pop_back();
  AdviceListReceiver::ReceiveEnd(position);
  if (position > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  m_resume.currentOffset = static_cast<std::uint32_t>(position);
  if (Invalid() || AdviceListIndex() >= List().EntryCount()) return;
  MessageLocation& entry = List().Entry(AdviceListIndex());
  if (!entry.Flag(kMessageBeenReceived)) entry.SetBeenReceived();
}

void EasyBackgroundReceiver::PushWouldBeRelevant(bool value) {
  if (m_wouldBeRelevant.size() >= EvaluationPeriods::kMaxDepth)
    ++m_wouldBeRelevantOverflow;
  else
    m_wouldBeRelevant.push_back(value);
}

TimeInterval EasyBackgroundReceiver::PeriodOf(Text const& text, TimeInterval otherwise) const {
  if (text.Text().empty()) return otherwise;
  NullOr<TimeInterval> const period = TryTextToInterval(ConstData(text.Text()));
  return period.IsNull() ? otherwise : *period;
}

void EasyBackgroundReceiver::ResetGuard(GuardReceiver& guard, char const* name, MessageLocation const& entry,
                                        bool store) {
  try {
    guard.Reset();
  } catch (...) {
    Site const* const site = entry.File() != nullptr ? AdviceList::SiteOf(*entry.File()) : nullptr;
    std::string const text = std::string(name) + "::Reset failed testing '" + (site != nullptr ? site->Name() : "") +
                             "' corvane " + std::to_string(entry.Id());
    EvaluationLog::Client(text);
    if (store) MacintoshPlatform::OptionsManager::SetRelevanceResetFailed(text);
  }
}

bool EasyBackgroundReceiver::FailureRelevance() {
  if (!m_failureTested) {
    std::string const id(m_id.Text());
    ClientContentEvaluationTimer const timer("Background Evaluation Failure Relevance Test", id);
    m_failure.Test();
    m_failureResult = m_failure.IsRelevant();
    m_failureTested = true;
  }
  return m_failureResult;
}

GuardResult const& EasyBackgroundReceiver::EvaluateGuard(MessageLocation const& entry, char const* label) {
  if (!m_applicabilityTested) {
    GuardResult previous;
    previous.relevant = entry.Flag(kMessageRelevant);
    previous.fingerprint = entry.Fingerprint();
    IdText const id(entry.Id());
    ClientContentEvaluationTimer const timer(label, id.View());
    m_applicability.Test(previous);
    m_applicabilityTested = true;
  }
  return m_applicability.Result();
}

void EasyBackgroundReceiver::Decide(MessageLocation& entry, std::uint32_t index, unsigned long long position) {
  MessageFile& file = *File();
  AdviceList& list = List();
  if (!m_id.Text().empty()) {
    std::uint64_t const id = MergeContentReceiver::ParseId(m_id.Text());
    if (id != entry.Id()) {
      EvaluationLog::OfFile(file, "Corrected CorvaneID from " + std::to_string(entry.Id()) + " to " + std::to_string(id));
      entry.SetCorvaneID(id);
    }
  }

  Part part;
  bool parentVersion7 = false;
  GetParentAttributes(part.parentGroup, parentVersion7);
  std::string_view const component = m_componentType.Text();
  part.groupHeader = component == "Group Header";
  part.subAction = component == "Group SubAction";
  part.startOrEnd = component == "Group StartAction" || component == "Group EndAction";
  part.isOrWasRelevant = m_reportCriteria.Text() == "IsOrWasRelevant";
  part.version7 = m_minimumVersion.Text().empty() ? parentVersion7
                                                  : WinVersionFromString(ConstData(m_minimumVersion.Text())) >=
                                                        MergeContentReceiver::ActionContentVersion70();
  part.parentWouldBeRelevant = !part.groupHeader && !m_wouldBeRelevant.empty() && m_wouldBeRelevant.back();
  part.tryDelay =
      m_tryDelay.Text().empty() ? TimeInterval() : EvaluationServices::ActionManager().TryDelay(m_tryDelay.Text());

  if (part.groupHeader && !entry.Flag(kMessageMultiActionGroup) && !entry.Flag(kMessageLeaf)) {
    EvaluationLog::Client("MFE: wrong group in EasyBackgroundReceiver::StartBody");
    throw MessageFileError(&file);
  }
  if (part.version7 && entry.Flag(kMessageLeaf) && !entry.Flag(kMessageActionContent70)) entry.SetActionContent70(true);
  if (Number(m_offer.Text()) == 1 && !entry.Flag(kMessageOffer)) entry.SetOffer(true);
  if (part.version7 && !entry.Flag(kMessageIncludeApplicability) && !EqualsIgnoringCase(m_includeInGroup.Text(), "false"))
    entry.SetIncludeApplicability(true);
  if (Number(m_suppressReporting.Text()) == 1 && !entry.Flag(kMessageSuppressReporting)) entry.SetSuppressReporting(true);

  NewEvaluationContext const context(list, m_siteContext.Text());

  if (m_hasTargeting) {
    {
      IdText const id(entry.Id());
      ClientContentEvaluationTimer const timer("Background Evaluation Target Test", id.View());
      m_targeting.TestFingerprinted();
    }
    part.targeted = m_targeting.Result().relevant;
    part.fingerprint = m_targeting.Result().fingerprint;
    ResetGuard(m_targeting, "targetGuard", entry, false);
    if (part.targeted && !entry.Flag(kMessageBeenTargeted)) {
      UpdateEligible(part.groupHeader, true, entry, part.fingerprint);
      part.reachedFailure = true;
    } else if (entry.Flag(kMessageBeenTargeted)) {
      part.reachedFailure = true;
    } else {
      part.untargeted = true;
    }
  } else if (part.version7 || part.groupHeader) {
    part.targeted = part.reachedFailure = true;
  } else if (entry.Flag(kMessageBeenTargeted)) {
    part.reachedFailure = true;
  } else {
    part.untargeted = true;
  }

  part.failed = entry.Flag(kMessageFailed);
  part.expired = entry.Flag(kMessageExpired);
  if (part.reachedFailure) {
    if (entry.Flag(kMessageFailed)) {
      bool settled = false;
      if (part.groupHeader) {
        NotationReference const notation(entry);
        settled = notation->Action().LastActiveLineNumber != 0;
      }
      if (!settled && part.version7) {
        NotationReference const notation(entry);
        settled = EvaluationServices::ActionOfInterest(index) ||
                  (notation->Action().StateFlags & ActionState::kRestartPending) != 0;
      }
      bool holds = true;
      if (!settled) {
        if (m_hasFailure) {
          {
            IdText const id(entry.Id());
            ClientContentEvaluationTimer const timer("Background Evaluation Failure Test", id.View());
            m_failure.Test();
          }
          holds = m_failureResult = m_failure.IsRelevant();
          m_failureTested = true;
          ResetGuard(m_failure, "failGuard", entry, false);
        } else if (part.version7 && part.groupHeader) {
          holds = list.AnyChildFailed(index);
        } else if (m_successCriteria.Text() == "OriginalRelevance") {
          holds = EvaluateGuard(entry, "Background Failure Determination").relevant;
        }
      }
      if (!holds) {
        part.failed = false;
        part.retryPending =
            part.version7 && part.tryDelay > TimeInterval() && m_successCriteria.Text() == "CustomRelevance";
      }
    } else {
      part.failed = false;
    }
    if (m_hasExpiration) {
      {
        IdText const id(entry.Id());
        ClientContentEvaluationTimer const timer("Background Evaluation Expire Test", id.View());
        m_expiration.Test();
      }
      part.expired = !m_expiration.IsRelevant();
      ResetGuard(m_expiration, "expireGuard", entry, false);
    } else if (part.version7 && !m_actionEndTime.Text().empty()) {
      part.expired =
          EvaluationServices::Registration().IsExpired(m_actionEndTime.Text(), Number(m_useUtc.Text()) != 0);
    }
  }

  bool const analysis = AnalysisType() && AdviceList::IsActionSite(file) && entry.Id() != 0;
  if (part.expired || !ParentIsRelevant() || part.startOrEnd || (part.untargeted && m_hasTargeting)) {
    Periods().PushChildPeriod(EvaluationPeriods::kMinimum);
    part.applicable = entry.Flag(kMessageApplicable);
    part.becameApplicable = entry.Flag(kMessageBecameApplicable);
    if (!part.expired && (part.version7 || part.subAction)) {
      DetermineApplicability(part, entry, index);
      std::uint32_t const parentOffset = entry.ParentOffset();
      if (part.subAction && entry.Flag(kMessageIncludeApplicability) && parentOffset != 0 && parentOffset <= index &&
          part.applicable && !entry.Flag(kMessageApplicable) && part.parentWouldBeRelevant) {
        std::uint32_t const parent = index - parentOffset;
        MessageLocation& leader = list.Entry(parent);
        leader.SetBecameApplicable(false);
        if (!leader.Flag(kMessageRelevant)) leader.SetRelevant(true, parent, MessageLocation::kEvaluated);
        part.relevant = true;
      }
    }
    Record(part, entry, index);
  } else if (!m_relevancePresent) {
    TimeInterval const child = PeriodOf(m_childPeriod, m_anyHeaderField ? EvaluationPeriods::kMinimum : Periods().ChildPeriod());
    Periods().PushChildPeriod(child);
    TimeInterval const period = PeriodOf(m_period, child);
    if (!m_period.Text().empty()) Periods().Gcd(period);
    if (Leaf() || part.groupHeader) m_eligible = false;
    if (part.version7 || part.groupHeader) {
      DetermineApplicability(part, entry, index);
      part.relevant = NewRelevance(part, entry, index);
    } else if (part.startOrEnd) {
      part.relevant = true;
    } else if (m_failureGatesApplicability) {
      part.relevant = FailureRelevance() && (part.targeted || !m_hasTargeting);
    } else {
      part.relevant = part.targeted || !m_hasTargeting;
    }
    Record(part, entry, index);
    if (analysis) {
      Periods().Gcd(period);
      if (Periods().TimeToEvaluate(period)) list.MarkForAnalysis(index);
    }
  } else {
    TimeInterval const child = PeriodOf(m_childPeriod, Periods().ChildPeriod());
    Periods().PushChildPeriod(child);
    TimeInterval const period = PeriodOf(m_period, child);
    Periods().Gcd(period);
    bool passedOver = !m_relevanceAccepted;
    if (!passedOver && m_resume.resumeOffset != 0) {
      if (position <= m_resume.resumeOffset) {
        passedOver = true;
      } else {
        EMsg::EvaluationResumeAtOffset(position);
        m_resume.resumeOffset = 0;
        m_eligible = false;
      }
    }
    if (!passedOver) {
      if (Periods().TimeToEvaluate(period) || (!Leaf() && entry.Flag(kMessageRelevant))) {
        if (part.startOrEnd) {
          part.relevant = false;
        } else if (part.version7 || part.groupHeader) {
          DetermineApplicability(part, entry, index);
          part.relevant = NewRelevance(part, entry, index);
          if (part.applicable) part.fingerprint = kNull;
        } else if (m_failureGatesApplicability && !FailureRelevance()) {
          part.relevant = false;
        } else if (part.targeted || !m_hasTargeting) {
          GuardResult const& result = EvaluateGuard(entry, "Background Evaluation");
          part.relevant = result.relevant;
          part.fingerprint = result.fingerprint;
        } else {
          part.relevant = false;
        }
        Record(part, entry, index);
        ResetGuard(m_applicability, "guard", entry, true);
        if (analysis && part.relevant) list.MarkForAnalysis(index);
        if (!Leaf() && !part.relevant && entry.RangeEnd() > m_fileLastEnd && !(part.version7 && part.groupHeader))
          SkipRestOfFile(index);
      } else {
        m_eligible = false;
      }
    }
  }
  PushWouldBeRelevant(part.childrenWouldBeRelevant);
}

void EasyBackgroundReceiver::DetermineApplicability(Part& part, MessageLocation& entry, std::uint32_t index) {
  NotationReference notation(entry);
  ActionState const& action = notation->Action();
  part.actionOfInterest =
      part.groupHeader ? action.LastActiveLineNumber != 0 : EvaluationServices::ActionOfInterest(index);
  if (part.actionOfInterest) return;

  std::uint32_t const retryLimit = Number(m_retryLimit.Text());
  std::uint32_t const tryLimit = Number(m_tryLimit.Text());
  bool retriesExhausted = false;
  if (!part.parentGroup && retryLimit < action.ActiveCount)
    retriesExhausted = !(entry.Flag(kMessageOffer) && EvaluationServices::OfferMode().Version3Mode());
  if (((action.StateFlags & ActionState::kRetriesExhausted) != 0) != retriesExhausted) {
    ActionState& settable = notation.Settable().Action();
    settable.StateFlags = retriesExhausted ? settable.StateFlags | ActionState::kRetriesExhausted
                                           : settable.StateFlags & ~ActionState::kRetriesExhausted;
  }
  ActionState const& state = notation->Action();
  bool const tryLimitReached = !part.parentGroup && tryLimit > 0 && tryLimit <= state.FirstActiveCount &&
                               (retriesExhausted || state.ActiveCount == 0);

  bool relevant = false;
  if (!(state.ActiveCount != 0 && part.retryPending) && (!m_failureGatesApplicability || FailureRelevance())) {
    if (m_relevancePresent) {
      GuardResult const& result = EvaluateGuard(entry, "Background Evaluation");
      relevant = result.relevant;
      if (!part.failed) part.fingerprint = result.fingerprint;
    } else {
      relevant = true;
    }
  }
  part.applicable = relevant && part.targeted && !tryLimitReached;
  if (!entry.Flag(kMessageRelevant) && (tryLimit == 0 || tryLimit > state.FirstActiveCount) && part.applicable &&
      !entry.Flag(kMessageApplicable))
    part.becameApplicable = true;
}

bool EasyBackgroundReceiver::NewRelevance(Part& part, MessageLocation& entry, std::uint32_t index) {
  AdviceList& list = List();
  NotationReference const notation(entry);
  ActionState const& action = notation->Action();
  Instant const dateFalse = notation->DateFalse();
  // The clock is read only for an action that waits out a delay between tries.
  bool withinTryDelay = !part.subAction && !part.actionOfInterest && action.FirstActiveCount != 0 &&
                        part.tryDelay > TimeInterval() && dateFalse != Instant();
  if (withinTryDelay) {
    TimeInterval const sinceFalse = EvaluationServices::Now() - dateFalse;
    withinTryDelay = sinceFalse < TimeInterval() || sinceFalse <= part.tryDelay;
  }
  if (entry.Flag(kMessageRelevant))
    return action.ActiveCount == 0 ? part.applicable : (part.applicable && part.failed) || part.actionOfInterest;
  if (withinTryDelay || !part.applicable) return false;
  if (!part.groupHeader) {
    if (!part.becameApplicable) return false;
    if (!part.subAction) part.becameApplicable = false;
    return true;
  }
  if ((part.becameApplicable && list.ChildApplicabilitySatisfied(index)) ||
      list.ChildApplicabilityBecameSatisfied(index)) {
    if (!part.subAction) part.becameApplicable = false;
    if (part.version7) list.ClearAllChildApplicable(index);
    return true;
  }
  part.childrenWouldBeRelevant = true;
  return false;
}

void EasyBackgroundReceiver::Record(Part const& part, MessageLocation& entry, std::uint32_t index) {
  bool beenTargeted = part.reachedFailure;
  if (part.isOrWasRelevant && !part.relevant && !entry.Flag(kMessageHasBeenRelevant)) beenTargeted = false;
  bool const groupLeaderOrUngrouped = part.groupHeader || !part.parentGroup;
  List().EasyBackgroundAdvice(entry, index, part.relevant, part.fingerprint, part.parentGroup || part.groupHeader,
                              part.version7, beenTargeted, part.failed, part.expired, part.applicable,
                              part.becameApplicable);
  if (groupLeaderOrUngrouped)
    UpdateEligible(part.groupHeader, part.relevant || part.targeted, entry, part.fingerprint);
}

void EasyBackgroundReceiver::UpdateEligible(bool groupHeader, bool relevantOrTargeted, MessageLocation const& entry,
                                            InspectionFingerprint const& fingerprint) {
  if (!m_eligible) return;
  if (Leaf() || groupHeader) {
    if (entry.Flag(kMessageHasBeenRelevant)) {
      m_eligible = false;
      return;
    }
  } else if (relevantOrTargeted) {
    return;
  }
  bool unchanged = false;
  try {
    unchanged = Fingerprint_Seems_Unchanged(&fingerprint, AdviceListReceiver::context);
  } catch (...) {
    unchanged = false;
  }
  if (unchanged && m_sideLine.Count() < SideLinedState::kMaximumFingerprints)
    m_sideLine.AddInspectorFingerPrint(fingerprint);
  else
    m_eligible = false;
}

void EasyBackgroundReceiver::SkipRestOfFile(std::uint32_t index) {
  AdviceList& list = List();
  for (std::uint32_t i = index + 1; i < list.EntryCount() && list.Entry(i).File() == File(); ++i) {
    MessageLocation& entry = list.Entry(i);
    if (entry.Flag(kMessageHasBeenRelevant) && list.IsLeafOrGroupLeader(entry, i)) m_eligible = false;
    if (entry.Flag(kMessageRelevant)) entry.SetRelevant(false, i, MessageLocation::kEvaluated);
  }
  throw SkipMessageFile();
}
