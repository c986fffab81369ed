#pragma once
// Site tags: the last path component of a site's gather URL, by which all sites of one
// deployment are told apart ("actionsite", "opsite5", "mailboxsite123", a custom tag). Tags are
// compared exactly, letter case included, unless a function says otherwise.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"

// A custom tag without the "CustomSite_" prefix, one that is not a single path component, or
// one with a byte outside printable ASCII.
class BadSiteTag : public DebuggableException {};
// A subscribed custom site whose tag lacks the prefix.
class BadCustomSiteTag : public DebuggableException {};
// No action site, or an action site URL that does not end in "/actionsite".
class BadActionsiteURL : public DebuggableException {};

// "CustomSite_": the beginning of every custom site tag.
extern char const* const cCustomSite;

std::string ActionSiteTag();
std::string RepositorySiteTag();
// "mailboxsite" and the computer id in decimal.
std::string MailboxSiteTag(std::uint64_t computerID);
// "opsite" and the operator site number in decimal.
std::string OperatorSiteTag(std::uint32_t number);

bool IsActionSiteTag(std::string_view tag);
bool IsRepositorySiteTag(std::string_view tag);
// Prefix tests: "mailboxsite", "opsite", "CustomSite_".
bool IsMailboxSiteTag(std::string_view tag);
bool IsOperatorSiteTag(std::string_view tag);
bool IsCustomSiteTag(std::string_view tag);
// The number after the prefix as an unsigned decimal numeral of 32 bits: NotANumeral,
// NumeralTooLarge. A mailbox tag of a computer id above 32 bits cannot be read back.
std::uint32_t OperatorSiteNumber(std::string_view tag);
std::uint32_t MailboxSiteNumber(std::string_view tag);

// 1 to 64 bytes, each an ASCII letter, digit or "-".
bool ValidSiteTag(std::string_view tag);
// "CustomSite_" at the start, ASCII letter case ignored.
bool HasCustomSitePrefix(std::string_view tag);
// A tag that may stand as one component of a path: it holds no "/", "\" or NUL and is neither
// "." nor "..". Custom tags come from settings that actions write and become site and folder
// names.
bool IsSinglePathComponent(std::string_view tag);
