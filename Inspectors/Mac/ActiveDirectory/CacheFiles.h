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
// without one becomes valid.
void ComputerFromXml(std::string_view text, ActiveDirectoryLocalComputer& computer);
void UserFromXml(std::string_view text, ActiveDirectoryLocalUser& user);
