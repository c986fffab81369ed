#pragma once
// What the advice list needs of the evaluation pieces built beside it: a message's relevance
// record, which decides a group leader's result from its children, and the advice pool's idle
// work, which a removal under a reading receiver interrupts. The evaluation manager installs
// them (AdviceList::SetRelevanceRecords, SetPoolIdle).

#include <cstdint>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Core/Exceptions/Exceptions.h"

class MessageLocation;

// A relevance record was needed before one was installed.
class NoRelevanceRecords : public DebuggableException {};

// What reading one message's relevance record gives.
struct RelevanceRecordResult {
  GuardResult result;
  bool beenTargeted = false;
  bool failed = false;
  bool expired = false;
  bool applicable = false;
  bool becameApplicable = false;
  bool subAction = false;
  // The group's children are to start over with no applicability.
  bool clearChildApplicability = false;
  bool tryDelayPresent = false;
  bool runToCompletion = false;
  bool continueOnError = false;
};

class RelevanceRecords {
 public:
  RelevanceRecords() = default;
  RelevanceRecords(RelevanceRecords const&) = delete;
  RelevanceRecords& operator=(RelevanceRecords const&) = delete;
  virtual ~RelevanceRecords() = default;

  // Evaluates the message at the index now; MessageFileError when its file cannot be read.
  virtual RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation& location) = 0;
};

class AdvicePoolIdle {
 public:
  AdvicePoolIdle() = default;
  AdvicePoolIdle(AdvicePoolIdle const&) = delete;
  AdvicePoolIdle& operator=(AdvicePoolIdle const&) = delete;
  virtual ~AdvicePoolIdle() = default;

  virtual void StopIdle() = 0;
  virtual void StartIdle() = 0;
};
