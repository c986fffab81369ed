#include "Universe/HTTP/FileServing/CountedFileHandler.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "Network/URL/URLPath.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"

namespace zn {

void CountedFileHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                                 HttpCompletion completion) {
  std::string_view path;
  try {
    path = request.parsedTarget.Path().Bytes().AsStringView();
  } catch (std::exception const&) {
    return session->AsyncSendResponse(ErrorHTTPResponse(400), std::move(completion));
  }
  if (m_limit == 0) return session->AsyncSendFile(path, "utf-8", false, std::move(completion));
  // The test against the limit uses the value the addition made, so two transfers that start
  // at once cannot both pass on a stale count.
  if (m_active.fetch_add(1) + 1 > m_limit) {
    m_active.fetch_sub(1);
    HTTPResponse refused = ErrorHTTPResponse(503);
    refused.Header(UTF8Ref("Retry-After"), {CopiedUString<UTF8>(UTF8Ref(std::to_string(RetryAfterSeconds())))});
    return session->AsyncSendResponse(refused, std::move(completion));
  }
  auto const started = std::chrono::steady_clock::now();
  session->AsyncSendFile(path, "utf-8", false,
                         [this, started, completion = std::move(completion)](boost::system::error_code ec) {
                           auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started);
                           std::uint64_t const length = std::uint64_t(std::max<std::int64_t>(took.count(), 1));
                           // Three parts the old average, one part this transfer; a lost update
                           // between two transfers ending at once costs nothing but precision.
                           std::uint64_t const old = m_averageMilliseconds.load();
                           m_averageMilliseconds.store(old == 0 ? length : (3 * old + length) / 4);
                           m_active.fetch_sub(1);
                           completion(ec);
                         });
}

std::uint32_t CountedFileHandler::RetryAfterSeconds() const {
  std::uint64_t const seconds = (m_averageMilliseconds.load() + 999) / 1000;
  return std::uint32_t(std::clamp<std::uint64_t>(seconds, 1, kMostRetryAfterSeconds));
}

}  // namespace zn
