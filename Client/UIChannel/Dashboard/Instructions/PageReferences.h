#pragma once
// The page references of a UI's page-load requests ("cid:load?page=NAME") and the tab names
// they come with: both arrive from the user's session, and both name a file below the UI cache,
// so a name is taken only when it can be no path: letters, digits, blanks, "-", "." and "_",
// not empty and not beginning with ".".

#include <string>
#include <string_view>

// The prefix of a page reference.
inline constexpr std::string_view kPageReferencePrefix = "cid:load?page=";

// The page name of "cid:load?page=NAME" (prefix in any case, the whole percent-decoded) when it
// is a plain name; else the reference unchanged.
std::string ParseHref(std::string_view reference);
// False for exactly "Offers", "Progress", "Dashboard" and "Technician".
bool IsExtendedTab(std::string_view tab);
// A name that stays one component below a folder (see above).
bool IsPlainPageName(std::string_view name);
