#pragma once
// The persisted evaluation and action state of one content message, in memory, with its
// conversion to and from the stored 100-byte record.

#include <cstdint>

#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationBuffer.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

// A stored record whose range ends before it begins, or at offset 0 (a record never written).
class InvalidNotation : public DebuggableException {};

class Notation {
 public:
  // The layouts of stored records: 0 to 4 those of the legacy notation files, 5 the record
  // without the download size, 6 the current one.
  enum NotationBufferType : std::uint32_t {
    kNotationBuffer0 = 0,
    kNotationBuffer1 = 1,
    kNotationBuffer2 = 2,
    kNotationBuffer3 = 3,
    kNotationBuffer4 = 4,
    kNotationBuffer5 = 5,
    kNotationBuffer6 = 6,
  };

  // Nothing set but the change date (now) and the waiting bit of the action state.
  Notation();
  Notation(std::uint64_t id, PersistentMessageLocationData const& location);
  // The same with the change date given, for a notation about to be read over from its record.
  Notation(std::uint64_t id, PersistentMessageLocationData const& location, Instant dateChanged);

  // Dates become whole seconds in 32 bits; the action times and the download size stay exact.
  void Pack(NotationBuffer& buffer) const;
  // InvalidNotation when the record's range ends before it begins or at offset 0.
  void Unpack(NotationBuffer const& buffer);
  // Takes over a stored record's state for another message: the range, parent offset and id
  // stay this notation's.
  void Transfer(NotationBuffer const& buffer);

  void SetUserRead(bool value) { SetFlag(kMessageUserRead, value); }
  void SetLeaf(bool value) { SetFlag(kMessageLeaf, value); }
  void SetAnalysis(bool value) { SetFlag(kMessageAnalysis, value); }
  void SetUserNotify(bool value) { SetFlag(kMessageUserNotify, value); }
  void SetMultiActionGroup(bool value) { SetFlag(kMessageMultiActionGroup, value); }
  void SetExpired(bool value) { SetFlag(kMessageExpired, value); }
  void SetFailed(bool value) { SetFlag(kMessageFailed, value); }
  void SetFailedValid(bool value) { SetFlag(kMessageFailedValid, value); }
  void SetOffer(bool value) { SetFlag(kMessageOffer, value); }
  void SetIncludeApplicability(bool value) { SetFlag(kMessageIncludeApplicability, value); }
  void SetActionContent70(bool value) { SetFlag(kMessageActionContent70, value); }
  void SetSuppressReporting(bool value) { SetFlag(kMessageSuppressReporting, value); }
  void SetApplicable(bool value) { SetFlag(kMessageApplicable, value); }
  void SetBecameApplicable(bool value) { SetFlag(kMessageBecameApplicable, value); }
  void SetBeenReceived() { SetFlag(kMessageBeenReceived, true); }
  void SetBeenAccepted() { SetFlag(kMessageBeenAccepted, true); }
  void SetBeenTargeted() { SetFlag(kMessageBeenTargeted, true); }
  // A relevant message waits to run again with a fresh relevance period; one that stops being
  // relevant only records when.
  void SetRelevant(bool value);
  // The trash date is kept in DateFalse.
  void SetInTrash(bool value);
  void SetDateTrue(Instant date) { m_dateTrue = date; }
  void SetDateFalse(Instant date) { m_dateFalse = date; }
  void SetDateChanged(Instant date) { m_dateChanged = date; }
  void SetDateAnalyzed(Instant date) { m_dateAnalyzed = date; }
  void SetReportSequence(std::uint32_t sequence) { m_reportSequence = sequence; }
  void SetCorvaneID(std::uint64_t id) { m_corvaneID = id; }
  void SetActionTime(Instant time) { m_tail.actionTime = time; }
  void SetActualDownloadSize(std::uint64_t size) { m_tail.actualDownloadSize = size; }

  MessageFlags Flags() const { return m_location.flags; }
  bool Flag(MessageFlags bit) const { return (m_location.flags & bit) != 0; }
  PersistentMessageLocationData const& LocationData() const { return m_location; }
  std::uint64_t CorvaneID() const { return m_corvaneID; }
  Instant DateTrue() const { return m_dateTrue; }
  Instant DateFalse() const { return m_dateFalse; }
  Instant DateChanged() const { return m_dateChanged; }
  Instant DateAnalyzed() const { return m_dateAnalyzed; }
  std::uint32_t ReportSequence() const { return m_reportSequence; }
  ActionState& Action() { return m_tail.action; }
  ActionState const& Action() const { return m_tail.action; }
  Instant ActionTime() const { return m_tail.actionTime; }
  std::uint64_t ActualDownloadSize() const { return m_tail.actualDownloadSize; }

 private:
  void SetFlag(MessageFlags bit, bool value) { m_location.flags = value ? m_location.flags | bit : m_location.flags & ~bit; }
  void UnpackState(NotationBuffer const& buffer);

  // The last 56 bytes of the record, laid out in memory as they are stored.
  struct Tail {
    ActionState action;
    Instant actionTime;
    std::uint64_t actualDownloadSize = 0;
  };

  PersistentMessageLocationData m_location;
  std::uint64_t m_corvaneID = 0;
  Instant m_dateTrue;
  Instant m_dateFalse;
  Instant m_dateChanged;
  Instant m_dateAnalyzed;
  std::uint32_t m_reportSequence = 0;
  Tail m_tail;
};
