#pragma once
// Appending entries to a log file whose size is bounded by up to ten older generations beside
// it: for app.log they are app.log.0 (the newest) to app.log.9 (the oldest). When the log has
// grown past its limit, the next write first shifts it into the generations (the oldest is
// dropped) and begins a new log. The size test comes before the write and compares with
// "greater than", so one write may take the log past its limit and the next one rotates it; a
// limit of 0 never rotates. Gaps among the generations stay gaps.
//
// Logs hold what the agent saw, so they are created readable by their owner only (0600), and
// never through a symbolic link at the log's location: a link planted there could otherwise
// make the agent append to (or create) any file. Nor is a log written that is not the agent's
// own (a regular file of its user with one name): a file another user made beforehand in a
// folder open to all would otherwise collect what the agent writes for that user to read; the
// write then fails with FilePermissionError. The functions take no lock: a caller keeps the
// writes to one log on one thread.

#include <cstdint>
#include <vector>

#include "Core/StringFamily/UString.h"

class FileLocation;

// Rotates when the log is longer than the limit, then appends the text's bytes (no separator
// is added). A missing log is created and counts as empty. Every failure reaches the caller.
void WriteWithLogRotation(FileLocation const& log, unsigned long long limit, UStringRef<UTF8> const& text);
// The same with every text of the list written in order during one opening; the size is tested
// once, before the first.
void WriteWithLogRotation(FileLocation const& log, unsigned long long limit,
                          std::vector<CopiedUString<UTF8>> const& texts);

// Shifts the generations up by one, dropping generation 9, and moves the log to generation 0.
// A log that is missing throws its not-found error from the last move.
void RotateLogFile(FileLocation const& log);

// The location of one generation (0 to 9) of the log: a sibling named "<name>.<generation>".
FileLocation LogGeneration(FileLocation const& log, unsigned generation);
