#include "Client/Sites/Tags/SiteTag.h"

#include <algorithm>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

constexpr std::string_view kActionSite = "actionsite";
constexpr std::string_view kRepositorySite = "repositorysite";
constexpr std::string_view kMailboxSite = "mailboxsite";
constexpr std::string_view kOperatorSite = "opsite";
constexpr std::string_view kCustomSite = "CustomSite_";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::uint32_t NumberAfter(std::string_view tag, std::size_t prefixLength) {
  return ReadAsciiDecimalNumeral(ConstData(tag.substr(std::min(prefixLength, tag.size()))));
}

}  // namespace

char const* const cCustomSite = "CustomSite_";

std::string ActionSiteTag() { return std::string(kActionSite); }
std::string RepositorySiteTag() { return std::string(kRepositorySite); }

std::string MailboxSiteTag(std::uint64_t computerID) {
  return std::string(kMailboxSite) + std::string(ConstData(MakeAsciiDecimalNumeral64(computerID)).AsStringView());
}

std::string OperatorSiteTag(std::uint32_t number) {
  return std::string(kOperatorSite) + std::string(ConstData(MakeAsciiDecimalNumeral(number)).AsStringView());
}

bool IsActionSiteTag(std::string_view tag) { return tag == kActionSite; }
bool IsRepositorySiteTag(std::string_view tag) { return tag == kRepositorySite; }
bool IsMailboxSiteTag(std::string_view tag) { return StartsWith(tag, kMailboxSite); }
bool IsOperatorSiteTag(std::string_view tag) { return StartsWith(tag, kOperatorSite); }
bool IsCustomSiteTag(std::string_view tag) { return StartsWith(tag, kCustomSite); }

std::uint32_t OperatorSiteNumber(std::string_view tag) { return NumberAfter(tag, kOperatorSite.size()); }
std::uint32_t MailboxSiteNumber(std::string_view tag) { return NumberAfter(tag, kMailboxSite.size()); }

bool ValidSiteTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  for (char const c : tag) {
    bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool const digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') return false;
  }
  return true;
}

bool HasCustomSitePrefix(std::string_view tag) {
  if (tag.size() < kCustomSite.size()) return false;
  for (std::size_t i = 0; i < kCustomSite.size(); ++i) {
    if (AsciiLower(tag[i]) != AsciiLower(kCustomSite[i])) return false;
  }
  return true;
}

bool IsSinglePathComponent(std::string_view tag) {
  if (tag == "." || tag == "..") return false;
  return tag.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
