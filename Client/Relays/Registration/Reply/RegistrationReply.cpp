#include "Client/Relays/Registration/Reply/RegistrationReply.h"

#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The digits at the cursor as a number of at most the limit; the cursor moves past them. None
// when there are no digits or the number exceeds the limit.
std::optional<std::uint64_t> TakeNumber(std::string_view text, std::size_t& at, std::uint64_t limit) {
  std::size_t const begin = at;
  std::uint64_t value = 0;
  bool overflow = false;
  while (at < text.size() && IsDigit(text[at])) {
    std::uint64_t const digit = std::uint64_t(text[at] - '0');
    if (value > (limit - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
    ++at;
  }
  if (at == begin || overflow) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t limit) {
  std::size_t at = 0;
  std::optional<std::uint64_t> const value = TakeNumber(text, at, limit);
  if (!value || at != text.size()) return std::nullopt;
  return value;
}

std::string_view TrimTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::optional<ComputerIdHeader> ReadComputerIdHeader(std::string_view text) {
  ComputerIdHeader header;
  std::size_t at = 0;
  std::optional<std::uint64_t> const id = TakeNumber(text, at, std::numeric_limits<std::uint64_t>::max());
  if (!id || *id == 0 || at >= text.size() || text[at] != ',') return std::nullopt;
  header.computerId = *id;
  ++at;
  // The second field is read over; it may be empty.
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at >= text.size() || text[at] != ',') return std::nullopt;
  ++at;
  std::optional<std::uint64_t> const port = TakeNumber(text, at, 65535);
  if (!port || *port < 1 || *port > 65534) return std::nullopt;
  if (at < text.size() && text[at] != ',') return std::nullopt;
  header.listenPort = std::uint16_t(*port);
  if (at >= text.size()) return header;
  ++at;
  // Field 4: its first character decides; the rest of it is passed over.
  if (at >= text.size() || (text[at] != '0' && text[at] != '1')) return header;
  bool const check = text[at] == '1';
  std::size_t const comma = text.find(',', at);
  if (comma == std::string_view::npos) return header;
  at = comma + 1;
  std::optional<std::uint64_t> const last = TakeNumber(text, at, std::numeric_limits<std::uint32_t>::max());
  if (!last || (at < text.size() && text[at] != ',')) return header;
  header.hasBookkeeping = true;
  header.checkSequence = check;
  header.lastSequence = std::uint32_t(*last);
  if (at < text.size()) {
    ++at;
    std::optional<std::uint64_t> const mark = TakeNumber(text, at, std::numeric_limits<std::uint32_t>::max());
    if (mark) header.fullReportMark = std::uint32_t(*mark);
  }
  return header;
}

ReportBookkeeping DecideReportBookkeeping(ComputerIdHeader const& header, std::uint32_t reportSequenceNumber,
                                          std::uint32_t lastFullReportSequenceNumber) {
  ReportBookkeeping decision;
  if (!header.hasBookkeeping) return decision;
  decision.purgeMark = header.lastSequence;
  if (!header.checkSequence) return decision;
  std::uint32_t const held = reportSequenceNumber - 1u;
  std::uint32_t const last = header.lastSequence;
  if (held < last) {
    decision.storeSequence = last + 1u;
    decision.refresh = ReportBookkeeping::Refresh::Full;
    decision.resetLogger = true;
  } else if (held > last) {
    if (last == 0) {
      decision.refresh = ReportBookkeeping::Refresh::Full;
    } else if (std::uint32_t(header.fullReportMark - 1u) >= lastFullReportSequenceNumber) {
      if (held <= last + 1u) decision.storeSequence = last + 2u;
      decision.refresh = ReportBookkeeping::Refresh::Partial;
      decision.partialFrom = last + 1u;
    }
  }
  return decision;
}

ServerIdentity ReadServerIdentity(std::string_view text) {
  ServerIdentity identity;
  std::size_t const split = text.find(';');
  std::string_view const first = TrimTrailingSpaces(text.substr(0, split));
  std::optional<std::uint64_t> const id = WholeNumber(first, std::numeric_limits<std::uint32_t>::max());
  if (!id) return identity;
  identity.id = std::uint32_t(*id);
  if (split != std::string_view::npos) {
    std::string_view rest = text.substr(split + 1);
    rest = rest.substr(0, rest.find(';'));
    identity.name = std::string(TrimTrailingSpaces(rest));
  }
  return identity;
}

std::string ReadVersionHeader(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsAsciiSpace(text[begin])) ++begin;
  text.remove_prefix(begin);
  return std::string(text.substr(0, text.find(' ')));
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != Lower(word[i])) return false;
  }
  return true;
}

RegistrationStatus ReadRegistrationStatus(std::string_view text) {
  if (EqualsIgnoringCase(text, "Invalid Sequence Number")) return RegistrationStatus::InvalidSequenceNumber;
  if (EqualsIgnoringCase(text, "RelayRejectClient")) return RegistrationStatus::RelayRejectClient;
  if (EqualsIgnoringCase(text, "Client Signature Required")) return RegistrationStatus::ClientSignatureRequired;
  if (EqualsIgnoringCase(text, "Invalid Registration Signature")) return RegistrationStatus::InvalidRegistrationSignature;
  return RegistrationStatus::Other;
}

std::uint32_t ReadPersistentConnectionCode(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsAsciiSpace(text[at])) ++at;
  std::optional<std::uint64_t> const code = TakeNumber(text, at, std::numeric_limits<std::uint32_t>::max());
  return code ? std::uint32_t(*code) : 1u;
}

std::string_view PersistentConnectionMessage(std::uint32_t code) {
  switch (code) {
    case 0:
      return "RegisterOnce: Client is entitled to open a persistent connection.";
    case 1:
      return "RegisterOnce: Client is not eligible for a persistent connection. It is connected to the root server or "
             "to the local relay, or the connected relay does not have persistent connection enabled.";
    case 2:
      return "RegisterOnce: Client is not eligible for a persistent connection. The subnet information for this "
             "client cannot be retrieved.";
    case 3:
      return "RegisterOnce: Client is not eligible for a persistent connection. It will be served by other clients "
             "in this subnet.";
    case 4:
      return "RegisterOnce: Client is not eligible for a persistent connection. The relay reached the maximum "
             "number of persistent connections available.";
    default:
      return "RegisterOnce: Client is not eligible for a persistent connection.";
  }
}
