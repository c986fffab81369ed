#include "Client/ContentStore/Notation.h"

#include <cstring>

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
// Of the action state flags, what survives a message becoming relevant again: the restart and
// login requests and the kind bits, with the restart-request bits and the exit code's validity.
constexpr std::uint16_t kKeptWhenRelevant = 0x74fe;
// The status that a new relevance period does not reset.
constexpr std::uint8_t kStatusKeptWhenRelevant = 8;

template <typename T>
void Put(NotationBuffer& buffer, std::size_t offset, T value) {
  using U = std::make_unsigned_t<T>;
  U const bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) buffer[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <typename T>
T Get(NotationBuffer const& buffer, std::size_t offset) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>(bits | static_cast<U>(U{buffer[offset + i]} << (8 * i)));
  return static_cast<T>(bits);
}

// Message dates are kept in whole seconds, truncated toward zero, in 32 bits.
void PutDate(NotationBuffer& buffer, std::size_t offset, Instant date) {
  Put(buffer, offset, static_cast<std::uint32_t>(date.Microseconds() / kMicrosecondsPerSecond));
}

Instant GetDate(NotationBuffer const& buffer, std::size_t offset) {
  return Instant(static_cast<std::int64_t>(Get<std::uint32_t>(buffer, offset)) * kMicrosecondsPerSecond);
}

void PutTime(NotationBuffer& buffer, std::size_t offset, Instant time) { Put(buffer, offset, time.Microseconds()); }
Instant GetTime(NotationBuffer const& buffer, std::size_t offset) { return Instant(Get<std::int64_t>(buffer, offset)); }

}  // namespace

Notation::Notation() : m_dateChanged(Instant::Now()) { m_action.StateFlags = ActionState::kWaiting; }

Notation::Notation(std::uint64_t id, PersistentMessageLocationData const& location) : Notation() {
  m_corvaneID = id;
  m_location = location;
}

void Notation::Pack(NotationBuffer& buffer) const {
  buffer.fill(0);
  Put(buffer, 0, m_location.flags);
  Put(buffer, 4, m_location.rangeStart);
  Put(buffer, 8, m_location.rangeEnd);
  Put(buffer, 12, m_location.parentOffset);
  Put(buffer, 16, m_corvaneID);
  PutDate(buffer, 24, m_dateTrue);
  PutDate(buffer, 28, m_dateFalse);
  PutDate(buffer, 32, m_dateChanged);
  PutDate(buffer, 36, m_dateAnalyzed);
  Put(buffer, 40, m_reportSequence);
  Put(buffer, 44, m_action.StateFlags);
  Put(buffer, 46, m_action.Status);
  Put(buffer, 47, m_action.PersistentConstraint);
  Put(buffer, 48, m_action.FirstActiveCount);
  Put(buffer, 50, m_action.ActiveCount);
  Put(buffer, 52, m_action.ActiveLineNumber);
  Put(buffer, 54, m_action.LastActiveLineNumber);
  Put(buffer, 56, m_action.ExitCode);
  PutTime(buffer, 60, m_action.ActiveStartTime);
  PutTime(buffer, 68, m_action.LastActiveTime);
  PutTime(buffer, 76, m_action.DistributionTime);
  PutTime(buffer, 84, m_actionTime);
  Put(buffer, 92, m_actualDownloadSize);
}

void Notation::Unpack(NotationBuffer const& buffer) {
  std::uint32_t const start = Get<std::uint32_t>(buffer, 4);
  std::uint32_t const end = Get<std::uint32_t>(buffer, 8);
  if (start >= end) throw InvalidNotation();
  UnpackState(buffer);
  m_location.rangeStart = start;
  m_location.rangeEnd = end;
  m_location.parentOffset = Get<std::uint32_t>(buffer, 12);
  m_corvaneID = Get<std::uint64_t>(buffer, 16);
}

void Notation::Transfer(NotationBuffer const& buffer) { UnpackState(buffer); }

void Notation::UnpackState(NotationBuffer const& buffer) {
  m_location.flags = Get<std::uint32_t>(buffer, 0);
  m_dateTrue = GetDate(buffer, 24);
  m_dateFalse = GetDate(buffer, 28);
  m_dateChanged = GetDate(buffer, 32);
  m_dateAnalyzed = GetDate(buffer, 36);
  m_reportSequence = Get<std::uint32_t>(buffer, 40);
  m_action.StateFlags = Get<std::uint16_t>(buffer, 44);
  m_action.Status = Get<std::uint8_t>(buffer, 46);
  m_action.PersistentConstraint = Get<std::uint8_t>(buffer, 47);
  m_action.FirstActiveCount = Get<std::uint16_t>(buffer, 48);
  m_action.ActiveCount = Get<std::uint16_t>(buffer, 50);
  m_action.ActiveLineNumber = Get<std::uint16_t>(buffer, 52);
  m_action.LastActiveLineNumber = Get<std::int16_t>(buffer, 54);
  m_action.ExitCode = Get<std::uint32_t>(buffer, 56);
  m_action.ActiveStartTime = GetTime(buffer, 60);
  m_action.LastActiveTime = GetTime(buffer, 68);
  m_action.DistributionTime = GetTime(buffer, 76);
  m_actionTime = GetTime(buffer, 84);
  m_actualDownloadSize = Get<std::uint64_t>(buffer, 92);
}

void Notation::SetRelevant(bool value) {
  if (!value) {
    SetFlag(kMessageRelevant, false);
    m_dateFalse = Instant::Now();
    return;
  }
  m_action.StateFlags = static_cast<std::uint16_t>((m_action.StateFlags & kKeptWhenRelevant) | ActionState::kWaiting);
  if (m_action.Status != kStatusKeptWhenRelevant) m_action.Status = 0;
  m_action.ActiveCount = 0;
  m_action.DistributionTime = Instant();
  m_actionTime = Instant();
  SetFlag(kMessageRelevant | kMessageHasBeenRelevant, true);
  m_dateTrue = Instant::Now();
  SetFlag(kMessageUserRead, false);
}

void Notation::SetInTrash(bool value) {
  SetFlag(kMessageInTrash, value);
  m_dateFalse = value ? Instant::Now() : Instant();
}
