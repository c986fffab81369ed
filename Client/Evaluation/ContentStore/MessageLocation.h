#pragma once
// One MIME part inside a message file, a content message or a container part: its byte range,
// its place in the part tree, its id, its last inspection fingerprint and its state flags. The
// advice list is an array of these; the state flags are mirrored in the message's notation, and
// every setter changes both. Main thread only.

#include <cstdint>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class CachedMessage;
class CachedNotation;
class MessageFile;
class Notation;

class MessageLocation : public SiteMessageLocation {
 public:
  // Why a change of relevance is logged; 0 becomes "monitored action" for such actions.
  enum RelevanceLogReason : std::uint32_t { kEvaluated = 0, kReevaluated = 1, kMonitoredAction = 3 };

  MessageLocation(MessageFile* file, std::uint32_t ordinal, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                  std::uint32_t parentOffset, InspectionFingerprint const& fingerprint, std::uint64_t id);
  // Hands a cached summary and notation back to their caches.
  ~MessageLocation() override;

  MessageFile* File() const { return m_file; }
  std::uint32_t Ordinal() const { return m_ordinal; }
  MessageFlags Flags() const { return m_flags; }
  bool Flag(MessageFlags bit) const { return (m_flags & bit) != 0; }
  std::uint32_t RangeStart() const { return m_rangeStart; }
  std::uint32_t RangeEnd() const { return m_rangeEnd; }
  void SetRangeEnd(std::uint32_t end) { m_rangeEnd = end; }
  std::uint32_t ParentOffset() const { return m_parentOffset; }
  std::uint64_t Id() const { return m_id; }
  InspectionFingerprint const& Fingerprint() const { return m_fingerprint; }
  void SetFingerprint(InspectionFingerprint const& fingerprint) { m_fingerprint = fingerprint; }
  std::uint8_t Marks() const { return m_marks; }
  void SetMarks(std::uint8_t marks) { m_marks = marks; }
  PersistentMessageLocationData PersistentData() const;

  // Replaces the whole flag word; the notation is not told.
  void PatchFlags(MessageFlags flags) { m_flags = flags; }
  // Moves every field into another slot; the cached summary and notation follow, and this
  // slot keeps neither.
  void Transfer(MessageLocation& target);
  void SetMessage(CachedMessage* message) { m_message = message; }
  void SetNotation(CachedNotation* notation) { m_notation = notation; }
  CachedMessage* Message() const { return m_message; }
  CachedNotation* Notation() const { return m_notation; }
  bool IsCached() const { return m_message != nullptr || m_notation != nullptr; }
  // Hands the cached summary and notation back to their caches now, as the destructor would.
  void ReleaseCached();

  // Each changes the notation only when its bit differs, then the flag word.
  void SetUserRead(bool value);
  void SetInTrash(bool value, bool unused);
  void SetAnalysis(bool value);
  void SetUserNotify(bool value) override;
  void SetRelevant(bool value, std::uint32_t adviceIndex, std::uint32_t reason);
  void SetMultiActionGroup(bool value);
  void SetExpired(bool value);
  void SetFailed(bool value);
  void SetFailedValid(bool value);
  void SetOffer(bool value);
  void SetIncludeApplicability(bool value);
  void SetActionContent70(bool value);
  void SetApplicable(bool value);
  void SetBecameApplicable(bool value);
  void SetSuppressReporting(bool value);
  // Set only, never cleared.
  void SetBeenReceived();
  void SetBeenAccepted();
  void SetBeenTargeted();
  // Changes the notation without counting as a change of it.
  void SetDateAnalyzed(Instant date);
  void SetCorvaneID(std::uint64_t id);

  // What the site store asks of a message.
  bool GetUserNotify() const override { return Flag(kMessageUserNotify); }
  std::uint32_t GetFlags() const override { return m_flags; }
  SiteMessageFile* GetFile() const override;
  Instant NotationDateFalse() override;
  void KeepNotationStateFlags(std::uint16_t mask) override;

 private:
  void SetStateFlag(MessageFlags bit, bool value, void (::Notation::*setter)(bool));
  void SetOneWayFlag(MessageFlags bit, void (::Notation::*setter)());
  void ApplyFlag(MessageFlags bit, bool value) { m_flags = value ? m_flags | bit : m_flags & ~bit; }

  MessageFile* m_file = nullptr;
  std::uint32_t m_ordinal = 0;
  MessageFlags m_flags = 0;
  std::uint32_t m_rangeStart = 0;
  std::uint32_t m_rangeEnd = 0;
  std::uint32_t m_parentOffset = 0;
  // In the gap before the id: the list holds one entry per message, and a smaller entry is
  // fewer pages to fill when a site's files are first read.
  std::uint8_t m_marks = 0;
  std::uint64_t m_id = 0;
  InspectionFingerprint m_fingerprint;
  CachedMessage* m_message = nullptr;
  CachedNotation* m_notation = nullptr;
};
