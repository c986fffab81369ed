#pragma once
// The server's optional access log: one line per request, "{time} -- {addr} {method} {url}",
// in one file per local day ("YYYYMMDD.log") in the configured folder, with day files older
// than the retention removed at most once a day. Failures drop the line silently.

#include <ctime>
#include <functional>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

namespace zn {

// The session's call, for every request whose target it could parse.
void LogHTTPConnection(HTTPServerConfiguration const& configuration, HTTPMethod method, URLInfo const& url,
                       std::string const& address);

// The same line for a URL text and an address, with the day file opened, appended to and
// closed on every call (the older serving path's form).
void LogHTTPConnection(HTTPServerConfiguration const& configuration, HTTPMethod method, URL const& url,
                       boost::asio::ip::address const& address);

// Removes the day files older than the retention, and those dated after today; runs only when
// more than a day has passed since its last run.
void DeleteOldLogFilesIfNeccessary(HTTPServerConfiguration const& configuration, std::string const& folder);

// The clock of the log (seconds since the epoch); empty restores the system's. The next
// clean-up runs at the next call, as after start.
void SetHttpConnectionLogClock(std::function<std::time_t()> clock);

}  // namespace zn
