#pragma once
// The fixed client-log entries about sites, downloads and content messages.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Logging/Log.h"

class LogMessage {
 public:
  // Why the message store reports a change of relevance.
  enum RelevanceLogReason : std::uint32_t { kEvaluated = 0, kReevaluated = 1, kMonitoredAction = 3 };

  static void SiteSubscribe(LoggedSite const& site);
  static void SiteUnsubscribe(LoggedSite const& site);
  static void SiteEmpty(LoggedSite const& site);
  static void SuccessfullDownload(LoggedSite const& site, std::string_view url, bool overTLS,
                                  std::string_view fileName);
  static void UnsuccessfullDownload(LoggedSite const& site, std::string_view url, bool overTLS,
                                    std::string_view fileName);
  static void LocationRelevant(LoggedMessage const& message, bool relevant, bool fixed, std::uint32_t reason);
  static void LocationUserRead(LoggedMessage const& message, bool read);
  static void LocationDelete(LoggedMessage const& message, bool deleted);

  // "https:" in place of a leading "http:" when overTLS is set, "http:" in place of "https:"
  // when it is not (both ignoring case); other texts unchanged.
  static std::string SubstituteUrlPrefix(std::string_view text, bool overTLS);
};
