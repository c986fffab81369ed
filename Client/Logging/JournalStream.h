#pragma once
// The client log's copy for the system journal. A service that systemd runs has its standard
// error connected to the journal, and systemd names that stream in "JOURNAL_STREAM"
// ("device:inode"); when standard error is that stream, each client-log entry is also written
// there as one line, its severity in front as the journal reads it ("<6>" for information).
// Elsewhere (a terminal, a test, the road's output file) nothing is written.

#include <string>
#include <string_view>

namespace JournalStream {

enum class Severity { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether the descriptor is the stream the variable's "device:inode" names; false when the
// variable is unset or does not read.
bool Names(char const* variable, int descriptor);
// Whether standard error is the journal's stream, decided once at the first question.
bool Attached();
// One entry as the journal's line: the severity, then the text with its line breaks as spaces.
std::string Line(Severity severity, std::string_view text);
// Writes the entry's line to standard error in one write when it is the journal's stream.
void Write(Severity severity, std::string_view text);

}  // namespace JournalStream
