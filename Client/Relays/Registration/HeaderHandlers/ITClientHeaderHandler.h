#pragma once
// The header handlers of the agent's requests to its relays. ITClientHeaderHandler names the
// agent "Zelnor ZLNClient" in the User-Agent line and captures up to ten named reply headers
// and the reply's "date:" value; PostHeaderHandler adds the lines of a posted body with its
// content type. Registration, command polling, reports, downloads and the certificate
// exchanges derive their handlers from these.
//
// A reply header is taken only from a line that begins with its name: a value that merely
// contains a name (another header's value, say) never fills it.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Network/HTTP/HeaderHandler.h"

class ITClientHeaderHandler : public HeaderHandler {
 public:
  static constexpr std::size_t kNames = 10;
  // The reply header every relay answer carries; the default name of the first slot.
  static constexpr char kStatusHeader[] = "x-zelnor-itclient-status:";

  // Captures "x-zelnor-itclient-status:" in the first slot.
  ITClientHeaderHandler();
  // Names in lower case with their colon, in slot order; empty names capture nothing.
  explicit ITClientHeaderHandler(std::string_view first);
  ITClientHeaderHandler(std::string_view first, std::string_view second);
  ITClientHeaderHandler(std::string_view first, std::string_view second, std::string_view third);
  explicit ITClientHeaderHandler(std::array<std::string, kNames> const& names);
  ~ITClientHeaderHandler() override;

  // Lets the base read the block, then captures each named header and "date:".
  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;

  // The value of the first line of the text that begins with the name: after the name, up to
  // the line's end (CR, LF or NUL), ASCII white space trimmed at both ends. None when no line
  // begins with it or the name is empty.
  static std::optional<std::string> GetHeader(std::string_view name, std::string_view text);
  // Replaces value with the header's value when a line begins with the name; true then.
  static bool GetHeader(std::string_view name, std::string& value, std::string_view text);

  std::string const& Value(std::size_t slot) const { return m_values.at(slot); }
  std::string const& Name(std::size_t slot) const { return m_names.at(slot); }
  std::string const& DateValue() const { return m_date; }
  // The first slot read as a decimal number of at most 32 bits; 0 when absent or not a number.
  std::uint32_t StatusValue() const;

 private:
  std::array<std::string, kNames> m_values;
  std::array<std::string, kNames> m_names;
  std::string m_date;
};

// The handler of a POST to a relay: "x-zelnor-itclient: 1", "Pragma: no-cache" and
// "Cache-Control: no-cache" lines after the base's, then "content-type:" with the content type
// when it is not empty. A content type holding a line break is not sent.
class PostHeaderHandler : public ITClientHeaderHandler {
 public:
  explicit PostHeaderHandler(std::string_view contentType);
  ~PostHeaderHandler() override;

  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;

  std::string const& ContentType() const { return m_contentType; }

 private:
  std::string m_contentType;
};

// Reads the captured status the way every relay exchange does: decimal digits only, at most
// 32 bits; anything else reads as 0.
std::uint32_t ReadRelayStatusValue(std::string_view text);
