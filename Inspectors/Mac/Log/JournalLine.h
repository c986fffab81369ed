#pragma once
// One line of the journal's JSON output ("journalctl -o json") read into a log record. The
// line is outside input: only a flat object of strings, numbers, nulls and byte arrays is
// accepted, with a bounded number of fields; anything else is not an entry.

#include <string_view>

#include "Inspectors/Mac/Log/LogEntries.h"

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateOffset = 978307200.0;

// False when the line is not a journal entry.
bool ParseJournalLine(std::string_view line, EntryLog& entry);
