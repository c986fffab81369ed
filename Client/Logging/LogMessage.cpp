/*
 * Turns client events into fixed log lines and hands each one to Log::MakeEntry with the site or
 * message it concerns. The download entries first pass their URL through SubstituteUrlPrefix, so
 * that the logged scheme agrees with overTLS. The message entries log just a prefix chosen from
 * their flags.
 */
#include "Client/Logging/LogMessage.h"

#include "Strings/StringOperations.h"

std::string LogMessage::SubstituteUrlPrefix(std::string_view text, bool overTLS) {
  if (overTLS && StartsWithIgnoringCase(UTF8Ref(text), UTF8Ref("http:")))
    return "https:" + std::string(text.substr(5));
  if (!overTLS && StartsWithIgnoringCase(UTF8Ref(text), UTF8Ref("https:")))
    return "http:" + std::string(text.substr(6));
  return std::string(text);
}

void LogMessage::SiteSubscribe(LoggedSite const& site) {
  Log::MakeEntry(site, UTF8Ref("Successfully added CorvaneSite."));
}

void LogMessage::SiteUnsubscribe(LoggedSite const& site) {
  Log::MakeEntry(site, UTF8Ref("Unsubscribed from CorvaneSite and delete corvanes."));
}

void LogMessage::SiteEmpty(LoggedSite const& site) {
  Log::MakeEntry(site, UTF8Ref("CorvaneSite currently contains no corvane files."));
}

void LogMessage::SuccessfullDownload(LoggedSite const& site, std::string_view url, bool overTLS,
                                     std::string_view fileName) {
  Log::MakeEntry(site, UTF8Ref("Downloaded '" + SubstituteUrlPrefix(url, overTLS) + "' as '" +
                               std::string(fileName) + "'"));
}

void LogMessage::UnsuccessfullDownload(LoggedSite const& site, std::string_view url, bool overTLS,
                                       std::string_view fileName) {
  Log::MakeEntry(site, UTF8Ref("Failed downloading '" + SubstituteUrlPrefix(url, overTLS) + "' as '" +
                               std::string(fileName) + "'"));
}

void LogMessage::LocationRelevant(LoggedMessage const& message, bool relevant, bool fixed,
                                  std::uint32_t reason) {
  // Stays null for a combination without a wording, such as a reason of 2, and then nothing is
  // logged. The fixed flag counts only when an evaluation finds the message not relevant.
  char const* prefix = nullptr;
  if (relevant && (reason == kEvaluated || reason == kReevaluated))
    prefix = "Relevant - ";
  else if (relevant && reason == kMonitoredAction)
    prefix = "Start monitoring action - ";
  else if (!relevant && reason == kEvaluated)
    prefix = fixed ? "Fixed - " : "Not Relevant - ";
  else if (!relevant && reason == kReevaluated)
    prefix = "Deleted - ";
  else if (!relevant && reason == kMonitoredAction)
    prefix = "End monitoring action - ";
  if (prefix) Log::MakeEntry(message, UTF8Ref(prefix));
}

void LogMessage::LocationUserRead(LoggedMessage const& message, bool read) {
  Log::MakeEntry(message, UTF8Ref(read ? "Read - " : "UnRead - "));
}

void LogMessage::LocationDelete(LoggedMessage const& message, bool deleted) {
  Log::MakeEntry(message, UTF8Ref(deleted ? "Deleted - " : "Restored - "));
}
