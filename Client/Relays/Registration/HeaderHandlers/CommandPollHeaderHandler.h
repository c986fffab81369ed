#pragma once
// The reader of a command poll's reply. The relay answers a poll with a body of header-style
// lines, "name: value", one command each; the whole body is handed to ProcessResponseHeader as
// one text.
//
//   "x-zln-command-register"         first occurrence: a sequence number
//   "x-zln-command-forcerefresh"     first occurrence: a sequence number, a blank, an argument
//   "x-zln-command-resendreport"     first occurrence: sequence number, argument, second argument
//   "x-zln-command-siteversion"      every occurrence: site URL, a separator, version number
//   "x-zln-command-hasiteversion"    every occurrence: site URL, a separator, flag "0" or "1",
//                                    blanks, version (a checksum of the many-part version)
//   "x-zln-command-pushnotification" every occurrence: command word, a blank, payload
//
// Unlike the other relay replies a name is found wherever its bytes stand, also inside a longer
// word or in the middle of a line, as the relay's own writer of these bodies expects. Nothing is
// read beyond the end of the text. The numbers are interpreted by command polling.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"

// A site the relay announces a version of.
struct GatherCommand {
  std::string url;
  // The plain version, or with the many-version flag the checksum of the many-part version.
  std::uint32_t version = 0;
  bool manyVersion = false;

  bool operator==(GatherCommand const&) const = default;
};

struct PushNotificationCommand {
  std::string command;
  std::string payload;

  bool operator==(PushNotificationCommand const&) const = default;
};

class CommandPollHeaderHandler : public ITClientHeaderHandler {
 public:
  // The most push notifications the list holds: they wait there while the IO manager does not
  // run, and a relay's replies must not grow it without end. Later ones are dropped.
  static constexpr std::size_t kMaxPushNotifications = 1024;

  // Appends to the caller's lists, which must outlive the handler.
  CommandPollHeaderHandler(std::vector<GatherCommand>& gathers, std::deque<PushNotificationCommand>& pushes);
  ~CommandPollHeaderHandler() override;

  void ProcessResponseHeader(UStringRef<UTF8> const& text) override;

  // The values of the first register, force-refresh and resend lines, trimmed; empty when absent.
  std::string const& RegisterValue() const { return m_register; }
  std::string const& RefreshValue() const { return m_refresh; }
  std::string const& ResendValue() const { return m_resend; }
  // A many-version site-version line was taken.
  bool ManyVersion() const { return m_manyVersion; }

  // The value of the name's first occurrence anywhere in the text: it starts one character after
  // the name (the colon, whatever it is) and ends at the line's end (CR, LF or NUL), ASCII white
  // space trimmed at both ends. Empty when the name does not occur.
  static std::string FirstValue(std::string_view name, std::string_view text);

 private:
  void ReadSiteVersions(std::string_view text);
  void ReadManySiteVersions(std::string_view text);
  void ReadPushNotifications(std::string_view text);

  std::vector<GatherCommand>& m_gathers;
  std::deque<PushNotificationCommand>& m_pushes;
  std::string m_register;
  std::string m_refresh;
  std::string m_resend;
  bool m_manyVersion = false;
};

// Reads an unsigned decimal number of at most 32 bits: digits only, none missing; false
// otherwise. Command polling reads every number of a reply with it.
bool ReadPollNumber(std::string_view text, std::uint32_t& value);
