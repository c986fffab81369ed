#include "Client/Evaluation/ContentStore/Notation.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
// Of the action state flags, what survives a message becoming relevant again: the restart and
// login requests and the kind bits, with the restart-request bits and the exit code's validity.
constexpr std::uint16_t kKeptWhenRelevant = 0x74fe;
// The status that a new relevance period does not reset.
constexpr std::uint8_t kStatusKeptWhenRelevant = 8;

// The record is little-endian whatever the host; on a little-endian host a field is a plain
// copy, which keeps packing close to the cost of copying the record.
template <typename T>
void Put(NotationBuffer& buffer, std::size_t offset, T value) {
  using U = std::make_unsigned_t<T>;
  U const bits = static_cast<U>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(buffer.data() + offset, &bits, sizeof bits);
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) buffer[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

template <typename T>
T Get(NotationBuffer const& buffer, std::size_t offset) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, buffer.data() + offset, sizeof bits);
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bits = static_cast<U>(bits | static_cast<U>(U{buffer[offset + i]} << (8 * i)));
  }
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

Notation::Notation() : m_dateChanged(Instant::Now()) { m_tail.action.StateFlags = ActionState::kWaiting; }

Notation::Notation(std::uint64_t id, PersistentMessageLocationData const& location) : Notation() {
  m_corvaneID = id;
  m_location = location;
}

Notation::Notation(std::uint64_t id, PersistentMessageLocationData const& location, Instant dateChanged)
    : m_location(location), m_corvaneID(id), m_dateChanged(dateChanged) {
  m_tail.action.StateFlags = ActionState::kWaiting;
}

// Both ends of the record are laid out in memory as they are stored: on a little-endian host
// they are copied whole, which keeps packing and unpacking near the cost of a plain copy.
constexpr bool kStoredLayout = std::endian::native == std::endian::little;

void Notation::Pack(NotationBuffer& buffer) const {
  static_assert(sizeof(PersistentMessageLocationData) == 16 && sizeof(Tail) == 56 && sizeof(Instant) == 8);
  static_assert(offsetof(ActionState, ExitCode) == 12 && offsetof(ActionState, ActiveStartTime) == 16);
  static_assert(std::is_trivially_copyable_v<Tail> && std::is_trivially_copyable_v<PersistentMessageLocationData>);
  // The fields cover the record from its first byte to its last, so nothing is left to zero.
  if constexpr (kStoredLayout) {
    std::memcpy(buffer.data(), &m_location, 16);
  } else {
    Put(buffer, 0, m_location.flags);
    Put(buffer, 4, m_location.rangeStart);
    Put(buffer, 8, m_location.rangeEnd);
    Put(buffer, 12, m_location.parentOffset);
  }
  Put(buffer, 16, m_corvaneID);
  PutDate(buffer, 24, m_dateTrue);
  PutDate(buffer, 28, m_dateFalse);
  PutDate(buffer, 32, m_dateChanged);
  PutDate(buffer, 36, m_dateAnalyzed);
  Put(buffer, 40, m_reportSequence);
  if constexpr (kStoredLayout) {
    std::memcpy(buffer.data() + 44, &m_tail, sizeof m_tail);
  } else {
    Put(buffer, 44, m_tail.action.StateFlags);
    Put(buffer, 46, m_tail.action.Status);
    Put(buffer, 47, m_tail.action.PersistentConstraint);
    Put(buffer, 48, m_tail.action.FirstActiveCount);
    Put(buffer, 50, m_tail.action.ActiveCount);
    Put(buffer, 52, m_tail.action.ActiveLineNumber);
    Put(buffer, 54, m_tail.action.LastActiveLineNumber);
    Put(buffer, 56, m_tail.action.ExitCode);
    PutTime(buffer, 60, m_tail.action.ActiveStartTime);
    PutTime(buffer, 68, m_tail.action.LastActiveTime);
    PutTime(buffer, 76, m_tail.action.DistributionTime);
    PutTime(buffer, 84, m_tail.actionTime);
    Put(buffer, 92, m_tail.actualDownloadSize);
  }
}

void Notation::Unpack(NotationBuffer const& buffer) {
  std::uint32_t const start = Get<std::uint32_t>(buffer, 4);
  std::uint32_t const end = Get<std::uint32_t>(buffer, 8);
  // A part with no bytes at all (nothing between two boundary lines, an empty enclosed message)
  // has a range that ends where it starts; its record is as good as any other. Only the
  // all-zero record of a missing row ends at offset 0: a message of a file with any bytes ends
  // beyond it.
  if (start > end || end == 0) throw InvalidNotation();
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
  if constexpr (kStoredLayout) {
    std::memcpy(&m_tail, buffer.data() + 44, sizeof m_tail);
  } else {
    m_tail.action.StateFlags = Get<std::uint16_t>(buffer, 44);
    m_tail.action.Status = Get<std::uint8_t>(buffer, 46);
    m_tail.action.PersistentConstraint = Get<std::uint8_t>(buffer, 47);
    m_tail.action.FirstActiveCount = Get<std::uint16_t>(buffer, 48);
    m_tail.action.ActiveCount = Get<std::uint16_t>(buffer, 50);
    m_tail.action.ActiveLineNumber = Get<std::uint16_t>(buffer, 52);
    m_tail.action.LastActiveLineNumber = Get<std::int16_t>(buffer, 54);
    m_tail.action.ExitCode = Get<std::uint32_t>(buffer, 56);
    m_tail.action.ActiveStartTime = GetTime(buffer, 60);
    m_tail.action.LastActiveTime = GetTime(buffer, 68);
    m_tail.action.DistributionTime = GetTime(buffer, 76);
    m_tail.actionTime = GetTime(buffer, 84);
    m_tail.actualDownloadSize = Get<std::uint64_t>(buffer, 92);
  }
}

void Notation::SetRelevant(bool value) {
  if (!value) {
    SetFlag(kMessageRelevant, false);
    m_dateFalse = Instant::Now();
    return;
  }
  m_tail.action.StateFlags = static_cast<std::uint16_t>((m_tail.action.StateFlags & kKeptWhenRelevant) | ActionState::kWaiting);
  if (m_tail.action.Status != kStatusKeptWhenRelevant) m_tail.action.Status = 0;
  m_tail.action.ActiveCount = 0;
  m_tail.action.DistributionTime = Instant();
  m_tail.actionTime = Instant();
  SetFlag(kMessageRelevant | kMessageHasBeenRelevant, true);
  m_dateTrue = Instant::Now();
  SetFlag(kMessageUserRead, false);
}

void Notation::SetInTrash(bool value) {
  SetFlag(kMessageInTrash, value);
  m_dateFalse = value ? Instant::Now() : Instant();
}
