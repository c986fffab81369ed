#pragma once
// One run of an action as the history keeps it (ActionHistoryIO::ReadActionHistoryDetails).

#include <cstdint>

#include "Core/StringFamily/UString.h"

// How a user answered a run; stored as its number.
enum ActionUserResponse : std::int32_t { kActionAccepted = 0, kActionCancelled = 1 };

struct ActionHistoryDetails {
  std::uint16_t ActiveCount = 0;
  // The script line the run had reached.
  std::uint16_t Line = 0;
  CopiedUString<UTF8> Script;
  // The script's MIME type name.
  CopiedUString<UTF8> ScriptType;
  // Empty when no user answered the run.
  CopiedUString<UTF8> UserName;
  ActionUserResponse Response = kActionAccepted;
};
