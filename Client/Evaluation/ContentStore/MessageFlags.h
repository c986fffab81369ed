#pragma once
// The content and state bits of a message: the same word, at the same positions, in its
// message location and in its notation. Content bits come from the message's headers at each
// reading; state bits live in the notation.

#include <cstdint>

using MessageFlags = std::uint32_t;

inline constexpr MessageFlags kMessageUserRead = 0x1;
inline constexpr MessageFlags kMessageInTrash = 0x2;
inline constexpr MessageFlags kMessageAnalysis = 0x4;
inline constexpr MessageFlags kMessageRelevant = 0x8;
inline constexpr MessageFlags kMessageLeaf = 0x10;
inline constexpr MessageFlags kMessageComplete = 0x20;
inline constexpr MessageFlags kMessageUserNotify = 0x40;
inline constexpr MessageFlags kMessageUrgent = 0x80;
inline constexpr MessageFlags kMessageHasBeenRelevant = 0x100;
inline constexpr MessageFlags kMessageMultiActionGroup = 0x200;
inline constexpr MessageFlags kMessageExpired = 0x400;
inline constexpr MessageFlags kMessageFailed = 0x800;
inline constexpr MessageFlags kMessageBeenTargeted = 0x1000;
inline constexpr MessageFlags kMessageOffer = 0x2000;
inline constexpr MessageFlags kMessageActionContent70 = 0x4000;
inline constexpr MessageFlags kMessageSuppressReporting = 0x8000;
inline constexpr MessageFlags kMessageApplicable = 0x10000;
inline constexpr MessageFlags kMessageBecameApplicable = 0x20000;
inline constexpr MessageFlags kMessageFailedValid = 0x40000;
inline constexpr MessageFlags kMessageIncludeApplicability = 0x80000;
inline constexpr MessageFlags kMessageBeenReceived = 0x100000;
inline constexpr MessageFlags kMessageBeenAccepted = 0x200000;

// The transient marks of a message location, never stored.
inline constexpr std::uint8_t kMarkInDisplay = 0x1;
inline constexpr std::uint8_t kMarkRelevantActionListed = 0x10;
inline constexpr std::uint8_t kMarkOfferListed = 0x20;

// The 16 bytes of a location that its notation keeps.
struct PersistentMessageLocationData {
  MessageFlags flags = 0;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;
  std::uint32_t parentOffset = 0;
};
