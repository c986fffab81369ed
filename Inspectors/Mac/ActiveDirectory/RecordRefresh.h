#pragma once
// When the directory records are due for a refresh, and the refresh itself. Asking the
// directory is slow, so a record that keeps failing is retried every 10 minutes for its first
// five failures, then at its regular interval but at least once an hour.

#include <cstdint>

#include "Core/Time.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class ActiveDirectoryInspectorContext;
class DirectoryQueries;

// A user interval of this many seconds means never.
inline constexpr std::uint32_t kNeverRefresh = 0xFFFFFFFFu;

bool IsComputerDue(ActiveDirectoryLocalComputer const& computer, std::uint32_t intervalSeconds, Instant now);
bool IsUserDue(ActiveDirectoryLocalUser const& user, std::uint32_t intervalSeconds, Instant now);

// The refresh steps when due; `sampled` becomes the record's sample time. False when not due or
// stopped part way (the record keeps what was learnt, unsaved). True when the record is
// complete and should be saved. Directory failures of the group queries leave by exception.
bool RefreshComputerRecord(ActiveDirectoryLocalComputer& computer,
                           ActiveDirectoryInspectorContext const& context, DirectoryQueries& queries,
                           Instant now, Instant sampled);
bool RefreshUserRecord(ActiveDirectoryLocalUser& user, ActiveDirectoryInspectorContext const& context,
                       DirectoryQueries& queries, Instant now, Instant sampled);
