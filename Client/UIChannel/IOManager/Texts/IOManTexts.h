#pragma once
// The texts the IO manager reads from outside: an action's group filter, matched against the
// session's groups, and the texts of UDP commands, made into one bounded log line.
//
// A group filter is a comma-separated list of items, each trimmed of trailing blanks: "L:name"
// names a local group; "D:name" names a directory group and takes the next item as its second
// name. An empty item ends the filter without a match; an item shorter than two characters,
// without a colon second, or of another letter is skipped.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// An entry of the local group list of the membership test.
struct LocalGroupInfo {
  std::u16string groupName;
  std::u16string secondName;
  bool localMember = false;
  bool domainMember = false;
};

// Whether the filter accepts a user with these groups; `directoryMember` answers for a second
// name of a directory item. The empty filter accepts everyone.
bool MatchGroupFilter(std::string const& filter, std::vector<LocalGroupInfo> const& groups,
                      std::function<bool(std::u16string const&)> const& directoryMember);

// Line breaks, tabs, backslashes and other control characters escaped ("\n", "\r", "\t", "\\",
// "\xHH"), so that the text is one line; at most `limit` bytes kept, never half an escape or
// half a UTF-8 sequence.
std::string EscapedLogText(std::string const& text, std::size_t limit);
