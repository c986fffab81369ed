#pragma once
// The action group headers: the outermost header of an action message (or of a multiple-action
// group) with the scheduling limits, the texts shown to users, the offer data and the flags of
// the whole action. ReadActionGroup reads them from the message's byte range of a site file.
//
// Each header has one of five kinds:
//   Count         decimal digits, spaces and tabs skipped; any other byte or a value past 32 bits
//                 is bad and leaves the member as it was
//   Short text    its first 32 bytes, as received
//   Text          UTF-8 of any length, as received
//   Decoded text  as Text, percent escapes decoded first
//   Content text  in the content-file encoding, converted to UTF-8 on first use
// Header names are matched in lower case (the message reader lowers them). When a header comes
// twice the last wins, except "action-tag", whose values accumulate.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"

class FileLocation;

// The message ended, or its body is not an action's or a group's, before the header was
// complete.
class ActionGroupHeaderError : public DebuggableException {};

class ActionGroupHeaderSet {
 public:
  static constexpr std::size_t kShortTextBytes = 32;

  // A retry delay that cannot be read never lapses.
  TimeInterval ActionRetryDelay() const;
  // The retry delay is exactly "after reboot" (case matters).
  bool ActionRetryDelayIsAfterReboot() const;
  // The UTF-8 forms of the content-text headers, converted on first use.
  std::string const& ActionUIMetaData() const;
  std::string const& CorvaneCorrelation() const;

  bool hasRetryLimit = false;
  bool hasTryLimit = false;
  std::uint32_t retryLimit = 0;
  std::uint32_t tryLimit = 0;
  std::uint32_t allowPostponeSeconds = 0;
  std::uint32_t autorunSeconds = 0;
  std::uint32_t shutdownAllowCancel = 0;
  std::uint32_t shutdownPostponeSeconds = 0;
  std::uint32_t distributionPeriod = 0;
  std::string retryDelayText;
  mutable TimeInterval retryDelay{0};
  mutable bool retryDelayComputed = false;
  std::string startTime;
  std::string endTime;
  std::string componentType;
  std::string activeUserRequirement;
  std::string timeRange;
  std::string dayOfWeekConstraint;
  std::string ui1;
  std::string postActionShutdown;
  std::string minimumClientVersion;
  std::string messageTitle;
  std::string messageText;
  std::string progressTitle;
  std::string progressText;
  std::string postActionMessageTitle;
  std::string postActionMessageText;
  std::string activationConstraint;
  std::uint32_t remoteConsoles = 0;
  std::uint32_t requestSave = 0;
  std::string deadlineToRun;
  std::string uiName;
  std::string distributor;
  std::string issuerName;
  std::uint32_t offerAnnounce = 0;
  std::string offerCategory;
  std::string offerHtml;
  std::string endUserGroup;
  mutable std::string uiMetadata;
  mutable std::string uiMetadataRaw;
  std::string shortDescription;
  std::string confirmationMessage;
  std::vector<std::string> tags;
  std::uint32_t trivialAction = 0;
  std::string lockingExempt;
  std::uint32_t downloadDuringPrecache = 0;
  std::uint32_t useUtc = 0;
  mutable std::string correlation;
  mutable std::string correlationRaw;
};

// A consumer of group headers.
class ActionGroupHeaderReceiver {
 public:
  virtual ~ActionGroupHeaderReceiver() = default;
  virtual void Reset() = 0;
  // The receiver of the field's value; the name is lower-case.
  virtual DataReceiver& StartField(unsigned long long position, ConstData name) = 0;
  virtual void ReceiveEnd() = 0;
};

// Fills one set.
class ActionGroupHeaderSetMaker : public ActionGroupHeaderReceiver {
 public:
  ActionGroupHeaderSetMaker();
  ~ActionGroupHeaderSetMaker() override;
  ActionGroupHeaderSetMaker& operator()(ActionGroupHeaderSet& set);

  void Reset() override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void ReceiveEnd() override;

  class Field;

 private:
  void SettlePendingLimit();

  ActionGroupHeaderSet* m_set = nullptr;
  // Which limit's field was the last one, for its presence flag.
  enum class Pending { None, Retry, Try } m_pending = Pending::None;
  IntegerMaker m_count;
  Field* m_field;
};

// Streams the header of the action message in the file's byte range to the receiver. Throws
// ActionGroupHeaderError when the header is incomplete or the body is neither a multiple-action
// group (multipart/digest) nor an action (multipart/related of type
// "application/x-zelnor-itclient-action", in any case). File and message errors pass through.
void ReadActionGroup(FileLocation const& file, std::pair<std::uint64_t, std::uint64_t> range,
                     ActionGroupHeaderReceiver& receiver);

// A retry period: a number, one blank and a unit ("2 hours"), read in lower case; anything else
// is 15 minutes.
class ActionRetryPeriodMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  ActionRetryPeriodMaker& operator()(TimeInterval& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  TimeInterval* m_target = nullptr;
  std::string m_text;
};
