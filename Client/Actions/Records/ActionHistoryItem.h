#pragma once
// One run of an action in a time range of the history (ActionHistoryIO::ReadActionHistoryItems):
// the action's row joined with the run's state.

#include <cstdint>

#include "Core/StringFamily/UString.h"
#include "Core/Time.h"

struct ActionHistoryItem {
  std::uint64_t ActionID = 0;
  // The run's number over the action's life, and its count within the current activation.
  std::uint16_t TotalActiveCount = 0;
  std::uint16_t ActiveCount = 0;
  CopiedUString<UTF8> State;
  CopiedUString<UTF8> IssuerName;
  // Whole seconds, as stored.
  Instant IssuedTime;
  Instant ChangeTime;
  CopiedUString<UTF8> ActionName;
  bool HadUserInterface = false;
  bool Trivial = false;
  bool IsOffer = false;
  // The row of a multiple-action group; its sub-actions' ids in decimal, separated by ",".
  bool IsGroup = false;
  CopiedUString<UTF8> SubIDs;
  // The action's user-interface metadata.
  CopiedUString<UTF8> MetaData;
};
