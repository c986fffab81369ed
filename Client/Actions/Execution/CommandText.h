#pragma once
// What the commands share in reading their argument text: the relevance substitution that
// echoes its own failure, dates, and a view of UTF-8 text as bytes.

#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Core/Time.h"

namespace command_text {

inline std::string_view TextOf(UStringRef<UTF8> const& text) { return AsStringView(text); }

// The time a date argument names; false for a text that names none (never a throw).
bool ReadDate(std::string_view text, Instant& date);

// The text with its braced relevance substituted into `output`; a failure is echoed
// ("Relevance substitution failed", the last error "Invalid Relevance Clause") with the text.
bool Substitute(ActionShellCommand& command, UStringRef<UTF8> const& text, CopiedUString<UTF8>& output);

}  // namespace command_text
