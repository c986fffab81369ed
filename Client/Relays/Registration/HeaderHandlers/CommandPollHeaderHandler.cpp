#include "Client/Relays/Registration/HeaderHandlers/CommandPollHeaderHandler.h"

#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"

namespace {

bool IsPollLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool IsPollBlank(char c) { return c == ' ' || c == '\t'; }
bool IsPollSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }
bool IsPollDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t PollLineEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !IsPollLineEnd(text[from])) ++from;
  return from;
}

// Calls found(position after the name) for each occurrence, in the order of the text.
template <typename Found>
void EachOccurrence(std::string_view name, std::string_view text, Found found) {
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + name.size()))
    found(at + name.size());
}

// A site-version value: from `skip` characters after the name, leading blanks skipped, to the
// line's end without trailing blanks. Empty when it would start beyond the text.
std::string_view SiteVersionValue(std::string_view text, std::size_t afterName) {
  std::size_t begin = afterName + 1;
  if (begin > text.size()) return {};
  while (begin < text.size() && IsPollBlank(text[begin])) ++begin;
  std::size_t end = PollLineEnd(text, begin);
  while (end > begin && IsPollBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Where the version's digits begin: the run of digits that ends the value, never its first
// character. value.size() when there are none.
std::size_t VersionStart(std::string_view value) {
  std::size_t start = value.size();
  while (start > 1 && IsPollDigit(value[start - 1])) --start;
  return start;
}

}  // namespace

bool ReadPollNumber(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t number = 0;
  for (char const c : text) {
    if (!IsPollDigit(c)) return false;
    number = number * 10 + std::uint64_t(c - '0');
  }
  if (number > UINT32_MAX) return false;
  value = std::uint32_t(number);
  return true;
}

CommandPollHeaderHandler::CommandPollHeaderHandler(std::vector<GatherCommand>& gathers,
                                                   std::deque<PushNotificationCommand>& pushes)
    : m_gathers(gathers), m_pushes(pushes) {}

CommandPollHeaderHandler::~CommandPollHeaderHandler() = default;

std::string CommandPollHeaderHandler::FirstValue(std::string_view name, std::string_view text) {
  std::size_t const at = text.find(name);
  if (at == std::string_view::npos) return {};
  std::size_t begin = at + name.size() + 1;
  if (begin > text.size()) return {};
  std::size_t end = PollLineEnd(text, begin);
  while (begin < end && IsPollSpace(text[begin])) ++begin;
  while (end > begin && IsPollSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

void CommandPollHeaderHandler::ProcessResponseHeader(UStringRef<UTF8> const& body) {
  ITClientHeaderHandler::ProcessResponseHeader(body);
  std::string_view const text = AsStringView(body);
  m_register = FirstValue(cREGISTERCOMMAND_HEADER, text);
  m_refresh = FirstValue(cREFRESHCOMMAND_HEADER, text);
  m_resend = FirstValue(cRESENDCOMMAND_HEADER, text);
  ReadSiteVersions(text);
  ReadManySiteVersions(text);
  ReadPushNotifications(text);
}

void CommandPollHeaderHandler::ReadSiteVersions(std::string_view text) {
  EachOccurrence(cSITEVERSION_HEADER, text, [&](std::size_t afterName) {
    std::string_view const value = SiteVersionValue(text, afterName);
    std::size_t const digits = VersionStart(value);
    std::uint32_t version = 0;
    if (!ReadPollNumber(value.substr(digits), version) || version == 0) return;
    m_gathers.push_back(GatherCommand{std::string(value.substr(0, digits - 1)), version, false});
  });
}

void CommandPollHeaderHandler::ReadManySiteVersions(std::string_view text) {
  EachOccurrence(cHASITEVERSION_HEADER, text, [&](std::size_t afterName) {
    std::string_view const value = SiteVersionValue(text, afterName);
    std::size_t const digits = VersionStart(value);
    std::uint32_t version = 0;
    if (!ReadPollNumber(value.substr(digits), version) || version == 0) return;
    // The flag stands before the blanks that precede the digits, with a separator before it.
    std::size_t flag = digits - 1;
    while (flag > 0 && IsPollBlank(value[flag])) --flag;
    if (flag == 0 || (value[flag] != '0' && value[flag] != '1')) return;
    m_gathers.push_back(GatherCommand{std::string(value.substr(0, flag - 1)), version, value[flag] == '1'});
    m_manyVersion = true;
  });
}

void CommandPollHeaderHandler::ReadPushNotifications(std::string_view text) {
  EachOccurrence(cPUSHNOTIFICATION_HEADER, text, [&](std::size_t afterName) {
    std::size_t const begin = afterName + 2;
    if (begin > text.size()) return;
    std::size_t const end = PollLineEnd(text, begin);
    std::string_view const value = text.substr(begin, end - begin);
    if (m_pushes.size() >= kMaxPushNotifications) return;
    std::size_t const blank = value.find_first_of(" \t");
    if (blank == std::string_view::npos)
      m_pushes.push_back(PushNotificationCommand{std::string(value), std::string()});
    else
      m_pushes.push_back(PushNotificationCommand{std::string(value.substr(0, blank)), std::string(value.substr(blank + 1))});
  });
}
