#pragma once
// The reader of one message's own part for its relevance record: it keeps the header fields
// that decide relevance, and where the body begins it evaluates the message and hands the outcome
// to the record, which then stops reading. Unlike the background walk it takes every
// "x-relevant-when" field, whatever the state of the parent or the trash mark.

#include <cstdint>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class RelevantMessage;

class RelevantMessageFieldReceiver : public MessageReceiver {
 public:
  explicit RelevantMessageFieldReceiver(RelevantMessage& record);
  RelevantMessageFieldReceiver(RelevantMessageFieldReceiver const&) = delete;
  RelevantMessageFieldReceiver& operator=(RelevantMessageFieldReceiver const&) = delete;
  ~RelevantMessageFieldReceiver() override;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  // Header values are outside input: each keeps only its first bytes.
  using Text = zln_detail::BoundedText<256>;

  struct Applicability {
    bool actionOfInterest = false;
    bool applicable = false;
    bool becameApplicable = false;
    InspectionFingerprint fingerprint = InspectionFingerprint::NotFingerprintable();
  };
  void DetermineApplicability(bool subAction, bool groupHeader, bool targeted, bool retryPending,
                              Applicability& out);
  // The failure guard's answer, tested at most once per part.
  bool FailureResult();
  // The applicability guard's answer, tested at most once per part against the message's state
  // before the evaluation.
  GuardResult const& ApplicabilityResult();

  RelevantMessage& m_record;
  GuardReceiver m_applicability;
  GuardReceiver m_targeting;
  GuardReceiver m_failure;
  GuardReceiver m_expiration;
  int m_classification = 1;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;

  Text m_componentType;
  Text m_subsequentRelevance;
  Text m_reportCriteria;
  Text m_successCriteria;
  Text m_groupErrorPolicy;
  Text m_actionEndTime;
  Text m_siteContext;
  Text m_retryLimit;
  Text m_tryLimit;
  Text m_tryDelay;
  Text m_useUtc;
  Text m_offer;

  bool m_hasTargeting = false;
  bool m_hasFailure = false;
  bool m_hasExpiration = false;
  bool m_failureGatesApplicability = false;
  bool m_clearChildApplicability = false;

  bool m_failureTested = false;
  bool m_failureResult = false;
  bool m_applicabilityTested = false;
};
