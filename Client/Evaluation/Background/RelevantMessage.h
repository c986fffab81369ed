#pragma once
// The relevance of one message of the advice list, decided now and outside the background walk:
// constructing the record reads the message's own part from its file, evaluates its targeting,
// failure, expiration and applicability guards with the rules of the background evaluation,
// requires every enclosing part to be relevant too, and leaves the outcome in the fields. The
// record changes no advice-list entry; the caller applies the outcome. The one write it makes is
// the retries-exhausted bit of the message's notation. Main thread only.

#include <cstdint>

#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class AdviceList;
class MessageLocation;

class RelevantMessage {
 public:
  // Evaluates. MessageFileError when the file cannot be read or parsed; ControlAction when the
  // evaluation was interrupted (logged to the site's log unless a stop was requested).
  RelevantMessage(AdviceList& list, std::uint32_t index, MessageLocation& location);
  RelevantMessage(RelevantMessage const&) = delete;
  RelevantMessage& operator=(RelevantMessage const&) = delete;

  // The reader reached the message's body: the outcome, then no more reading.
  void AdviceStart(GuardResult const& result, std::uint64_t bodyOffset, MIMEType::Type contentType,
                   bool beenTargeted, bool failed, bool expired, bool tryDelayPresent, bool runToCompletion,
                   bool continueOnError, bool applicable, bool becameApplicable, bool subAction,
                   bool clearChildApplicability);
  void AdviceEnd(std::uint64_t offset);

  RelevanceRecordResult Outcome() const;

  AdviceList& List() const { return m_list; }
  MessageLocation& Location() const { return m_location; }
  std::uint32_t Index() const { return m_index; }
  // The state the message had before this evaluation.
  GuardResult const& InitialResult() const { return m_initial; }

  GuardResult result;
  bool keepReading = true;
  bool beenTargeted;
  bool failed;
  bool expired;
  bool tryDelayPresent = false;
  bool runToCompletion = false;
  bool continueOnError = false;
  bool applicable = false;
  bool becameApplicable = false;
  bool subAction = false;
  bool clearChildApplicability = false;
  std::uint64_t bodyOffset = 0;
  // A code outside every named major type until the part is read.
  MIMEType::Type contentType = MIMEType::unrecognisedMajor;

 private:
  void Read();
  void RequireRelevantParents();

  AdviceList& m_list;
  MessageLocation& m_location;
  std::uint32_t m_index;
  GuardResult m_initial;
};
