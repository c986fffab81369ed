#pragma once
// The cache files of the directory records: one XML element, no declaration, no attributes, no
// white space between elements, fields written only when they hold something. A file of
// another format version reads as an empty record, so that a newer agent's file is never half
// understood.

#include <string>
#include <string_view>

#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

inline constexpr char kCacheFileVersion[] = "2.0";

std::string ComputerToXml(ActiveDirectoryLocalComputer const& computer);
std::string UserToXml(ActiveDirectoryLocalUser const& user);
std::string GroupToXml(ActiveDirectoryGroup const& group);

// Fill the record from a file's text. A version mismatch empties the record; a user read
// without one becomes valid. For a user, true when the text held a whole User element of this
// version: a file that does not is no user at all, and a caller loading cached users drops it
// rather than keep a user without name or domain.
void ComputerFromXml(std::string_view text, ActiveDirectoryLocalComputer& computer);
bool UserFromXml(std::string_view text, ActiveDirectoryLocalUser& user);
