#include "Client/Evaluation/ContentStore/MessageLocation.h"

#include "Client/Evaluation/ContentStore/CachedMessage.h"
#include "Client/Evaluation/ContentStore/MessageCache.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Sites/Store/UIConnect.h"

MessageLocation::MessageLocation(MessageFile* file, std::uint32_t ordinal, std::uint32_t rangeStart,
                                 std::uint32_t rangeEnd, std::uint32_t parentOffset,
                                 InspectionFingerprint const& fingerprint, std::uint64_t id)
    : m_file(file),
      m_ordinal(ordinal),
      m_rangeStart(rangeStart),
      m_rangeEnd(rangeEnd),
      m_parentOffset(parentOffset),
      m_id(id),
      m_fingerprint(fingerprint) {}

MessageLocation::~MessageLocation() { ReleaseCached(); }

void MessageLocation::ReleaseCached() {
  CachedMessage* const message = m_message;
  CachedNotation* const notation = m_notation;
  m_message = nullptr;
  m_notation = nullptr;
  if (message != nullptr) message->Cache().DeleteCachedMessage(message);
  if (notation != nullptr) notation->Cache().DeleteCachedNotation(notation);
}

PersistentMessageLocationData MessageLocation::PersistentData() const {
  return PersistentMessageLocationData{m_flags, m_rangeStart, m_rangeEnd, m_parentOffset};
}

void MessageLocation::Transfer(MessageLocation& target) {
  if (&target == this) return;
  target.m_file = m_file;
  target.m_ordinal = m_ordinal;
  target.m_flags = m_flags;
  target.m_rangeStart = m_rangeStart;
  target.m_rangeEnd = m_rangeEnd;
  target.m_parentOffset = m_parentOffset;
  target.m_id = m_id;
  target.m_fingerprint = m_fingerprint;
  target.m_marks = m_marks;
  target.m_message = m_message;
  target.m_notation = m_notation;
  if (m_message != nullptr) m_message->CreatorMoved(&target);
  if (m_notation != nullptr) m_notation->CreatorMoved(&target);
  m_message = nullptr;
  m_notation = nullptr;
}

SiteMessageFile* MessageLocation::GetFile() const { return m_file; }

void MessageLocation::SetStateFlag(MessageFlags bit, bool value, void (::Notation::*setter)(bool)) {
  NotationReference notation(*this);
  if (notation->Flag(bit) != value) (notation.Settable().*setter)(value);
  ApplyFlag(bit, value);
}

void MessageLocation::SetOneWayFlag(MessageFlags bit, void (::Notation::*setter)()) {
  NotationReference notation(*this);
  if (!notation->Flag(bit)) (notation.Settable().*setter)();
  ApplyFlag(bit, true);
}

void MessageLocation::SetUserRead(bool value) {
  NotationReference notation(*this);
  if (notation->Flag(kMessageUserRead) != value) {
    UIConnect::LocationChanged(*this);
    if (MessageStoreLog* const log = MessageStorePorts::LogPort()) log->LocationUserRead(*this, value);
    notation.Settable().SetUserRead(value);
  }
  ApplyFlag(kMessageUserRead, value);
}

void MessageLocation::SetInTrash(bool value, bool) {
  NotationReference notation(*this);
  if (notation->Flag(kMessageInTrash) != value) {
    if (MessageStoreLog* const log = MessageStorePorts::LogPort()) log->LocationDelete(*this, value);
    notation.Settable().SetInTrash(value);
  }
  ApplyFlag(kMessageInTrash, value);
}

void MessageLocation::SetRelevant(bool value, std::uint32_t adviceIndex, std::uint32_t reason) {
  NotationReference notation(*this);
  bool const changed = notation->Flag(kMessageRelevant) != value;
  if (changed) notation.Settable().SetRelevant(value);
  if (value)
    m_flags = (m_flags | kMessageRelevant | kMessageHasBeenRelevant) & ~kMessageUserRead;
  else
    m_flags &= ~kMessageRelevant;
  if (!changed) return;
  MessageStoreAdviceList const* const adviceList = MessageStorePorts::AdviceList();
  bool const leader = adviceList != nullptr && adviceList->IsMultiActionGroupLeader(adviceIndex);
  if (!Flag(kMessageLeaf) && !leader) return;
  UIConnect::LocationRelevant(*this, value);
  std::uint16_t const kind = notation->Action().StateFlags & ActionState::kContentKind;
  if (reason == kEvaluated && (kind & ActionState::kMonitoredAction) != 0) reason = kMonitoredAction;
  bool const fixed = !leader && (kind == 0 || kind == ActionState::kPlainContent);
  if (MessageStoreLog* const log = MessageStorePorts::LogPort()) log->LocationRelevant(*this, value, fixed, reason);
}

void MessageLocation::SetAnalysis(bool value) { SetStateFlag(kMessageAnalysis, value, &::Notation::SetAnalysis); }
void MessageLocation::SetUserNotify(bool value) { SetStateFlag(kMessageUserNotify, value, &::Notation::SetUserNotify); }
void MessageLocation::SetMultiActionGroup(bool value) {
  SetStateFlag(kMessageMultiActionGroup, value, &::Notation::SetMultiActionGroup);
}
void MessageLocation::SetExpired(bool value) { SetStateFlag(kMessageExpired, value, &::Notation::SetExpired); }
void MessageLocation::SetFailed(bool value) { SetStateFlag(kMessageFailed, value, &::Notation::SetFailed); }
void MessageLocation::SetFailedValid(bool value) { SetStateFlag(kMessageFailedValid, value, &::Notation::SetFailedValid); }
void MessageLocation::SetOffer(bool value) { SetStateFlag(kMessageOffer, value, &::Notation::SetOffer); }
void MessageLocation::SetIncludeApplicability(bool value) {
  SetStateFlag(kMessageIncludeApplicability, value, &::Notation::SetIncludeApplicability);
}
void MessageLocation::SetActionContent70(bool value) {
  SetStateFlag(kMessageActionContent70, value, &::Notation::SetActionContent70);
}
void MessageLocation::SetApplicable(bool value) { SetStateFlag(kMessageApplicable, value, &::Notation::SetApplicable); }
void MessageLocation::SetBecameApplicable(bool value) {
  SetStateFlag(kMessageBecameApplicable, value, &::Notation::SetBecameApplicable);
}
void MessageLocation::SetSuppressReporting(bool value) {
  SetStateFlag(kMessageSuppressReporting, value, &::Notation::SetSuppressReporting);
}
void MessageLocation::SetBeenReceived() { SetOneWayFlag(kMessageBeenReceived, &::Notation::SetBeenReceived); }
void MessageLocation::SetBeenAccepted() { SetOneWayFlag(kMessageBeenAccepted, &::Notation::SetBeenAccepted); }
void MessageLocation::SetBeenTargeted() { SetOneWayFlag(kMessageBeenTargeted, &::Notation::SetBeenTargeted); }

void MessageLocation::SetDateAnalyzed(Instant date) {
  NotationReference notation(*this);
  notation.Mutable().SetDateAnalyzed(date);
}

void MessageLocation::SetCorvaneID(std::uint64_t id) {
  m_id = id;
  NotationReference notation(*this);
  if (notation->CorvaneID() != id) notation.Settable().SetCorvaneID(id);
}

Instant MessageLocation::NotationDateFalse() {
  NotationReference notation(*this);
  return notation->DateFalse();
}

void MessageLocation::KeepNotationStateFlags(std::uint16_t mask) {
  NotationReference notation(*this);
  ActionState& action = notation.Settable().Action();
  action.StateFlags = static_cast<std::uint16_t>(action.StateFlags & mask);
}
