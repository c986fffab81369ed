#pragma once
// The handler of peers' file requests (GET "/" and every path no longer route claims): serves
// the file below the server's file root that the path names, with at most `limit` transfers
// at once (0: no limit); one more is answered 503 at once, with "Retry-After" naming the
// seconds the transfers take on the average (at least 1, at most 60), so that a refused peer
// comes back when a transfer is likely to have ended rather than at its next retry.

#include <atomic>
#include <cstdint>

#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"

namespace zn {

class CountedFileHandler : public HttpRequestHandler {
 public:
  explicit CountedFileHandler(std::uint64_t limit) : m_limit(limit) {}

  std::string MetricRoute(URLInfo const&) override { return "/generic_file_request"; }
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;

  std::uint64_t Active() const { return m_active.load(); }
  std::uint64_t Limit() const { return m_limit; }
  // The "Retry-After" seconds a refused request is given now.
  std::uint32_t RetryAfterSeconds() const;
  static constexpr std::uint32_t kMostRetryAfterSeconds = 60;

 private:
  std::uint64_t m_limit;
  std::atomic<std::uint64_t> m_active{0};
  // The transfers' running average length in milliseconds; 0 until one ended.
  std::atomic<std::uint64_t> m_averageMilliseconds{0};
};

}  // namespace zn
