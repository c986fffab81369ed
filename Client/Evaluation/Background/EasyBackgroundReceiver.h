#pragma once
// The reader through which background evaluation walks a message file. For every part (a
// content message or a container) it keeps the header fields that drive evaluation, and where the
// part's body begins it decides from its relevance fields, its notation and the state of its
// parent and children whether the message is relevant, targeted, failed, expired, applicable and
// newly applicable, and records that in the advice list. It also collects when the file falls due
// again, whether the file can be side-lined (its messages cannot become relevant while a few
// fingerprints stay unchanged), and stops reading a file whose outer part is not relevant by
// throwing SkipMessageFile. Main thread only.

#include <cstdint>
#include <vector>

#include "Client/Evaluation/Background/EvaluationPeriods.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/SideLinedState.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Core/Exceptions/Exceptions.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"

struct ResumeState;
class MessageLocation;

// The rest of the file cannot become relevant now; the walker ends the file.
class SkipMessageFile : public DebuggableException {};

class EasyBackgroundReceiver : public AdviceListReceiver {
 public:
  static constexpr char const* kAnalysisType = "application/x-zelnor-itclient-analysis";

  EasyBackgroundReceiver(AdviceList& list, ResumeState& resume);
  ~EasyBackgroundReceiver() override;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;
  void StartFile(MessageFile& file) override;
  void ClearCaches(bool) override;
  bool GetEligible() const override { return m_eligible; }
  void PrepareForOptimizations() override;

  SideLinedState const& SideLineState() const { return m_sideLine; }

  // The schedule of the file being read, shared by the walker.
  static EvaluationPeriods& Periods();
  static void UpdateChangeTime(TimeInterval now) { Periods().UpdateChangeTime(now); }
  static void ResetEvaluationTimes(TimeInterval lastEvaluation, TimeInterval now, TimeInterval spread) {
    Periods().ResetEvaluationTimes(lastEvaluation, now, spread);
  }
  static bool TimeToEvaluate(TimeInterval period) { return Periods().TimeToEvaluate(period); }
  static TimeInterval GetNextEvaluationTimeInterval0() { return Periods().NextInterval0(); }
  static TimeInterval GetNextEvaluationTimeInterval1() { return Periods().NextInterval1(); }

  // Every guard reads the declared dependencies' states afresh in the next stretch of work:
  // the owner says so before each slice, since the guards keep what they read for their reuse
  // checks and the check words of their evaluations.
  void ForgetDependencyStates();
  // The pool, and with it this receiver, may be made before the agent's context is published:
  // the guards then evaluate in the context published now, from the next part on.
  void FollowPublishedContext();

 private:
  using Text = zln_detail::BoundedText<256>;

  struct Part;
  // Where the value of "x-relevant-when" goes, by the part's classification and parent.
  DataReceiver& RelevanceField();
  void Decide(MessageLocation& entry, std::uint32_t index, unsigned long long position);
  void DetermineApplicability(Part& part, MessageLocation& entry, std::uint32_t index);
  bool NewRelevance(Part& part, MessageLocation& entry, std::uint32_t index);
  void UpdateEligible(bool groupHeader, bool relevantOrTargeted, MessageLocation const& entry,
                      InspectionFingerprint const& fingerprint);
  bool FailureRelevance();
  GuardResult const& EvaluateGuard(MessageLocation const& entry, char const* label);
  void Record(Part const& part, MessageLocation& entry, std::uint32_t index);
  void SkipRestOfFile(std::uint32_t index);
  TimeInterval PeriodOf(Text const& text, TimeInterval otherwise) const;
  void ResetGuard(GuardReceiver& guard, char const* name, MessageLocation const& entry, bool store);
  void PushWouldBeRelevant(bool value);

  ResumeState& m_resume;
  GuardReceiver m_applicability;
  GuardReceiver m_targeting;
  GuardReceiver m_failure;
  GuardReceiver m_expiration;
  int m_classification = 1;
  // The guards, in the order above, that the next part's start empties whatever the part
  // before gave them: at first all of them, later those whose emptying failed.
  static constexpr unsigned kApplicabilityGuard = 1;
  static constexpr unsigned kTargetingGuard = 2;
  static constexpr unsigned kFailureGuard = 4;
  static constexpr unsigned kExpirationGuard = 8;
  unsigned m_guardsToEmpty = kApplicabilityGuard | kTargetingGuard | kFailureGuard | kExpirationGuard;

  bool m_relevancePresent = false;
  bool m_relevanceAccepted = false;
  bool m_hasTargeting = false;
  bool m_hasFailure = false;
  bool m_failureGatesApplicability = false;
  bool m_hasExpiration = false;
  bool m_anyHeaderField = false;
  bool m_failureTested = false;
  bool m_failureResult = false;
  bool m_applicabilityTested = false;

  // Cut where the merging readers cut it. Read longer, a long id would be "corrected" here, and
  // the next merge, looking the message's state up by its own reading, would not find it.
  zln_detail::BoundedText<MergeContentReceiver::kTextCapacity> m_id;
  Text m_childPeriod;
  Text m_period;
  Text m_componentType;
  Text m_subsequentRelevance;
  Text m_reportCriteria;
  Text m_successCriteria;
  Text m_minimumVersion;
  Text m_actionEndTime;
  Text m_includeInGroup;
  Text m_siteContext;
  Text m_tryLimit;
  Text m_tryDelay;
  Text m_retryLimit;
  Text m_offer;
  Text m_suppressReporting;
  Text m_useUtc;

  bool m_eligible = false;
  SideLinedState m_sideLine;
  std::uint32_t m_fileLastEnd = 0;
  // Whether each open part's children would be relevant; nesting is bounded like the periods.
  std::vector<bool> m_wouldBeRelevant;
  std::size_t m_wouldBeRelevantOverflow = 0;
};
