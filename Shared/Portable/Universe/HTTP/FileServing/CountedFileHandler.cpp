#include "Universe/HTTP/FileServing/CountedFileHandler.h"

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
    return session->AsyncSendResponse(ErrorHTTPResponse(503), std::move(completion));
  }
  session->AsyncSendFile(path, "utf-8", false, [this, completion = std::move(completion)](boost::system::error_code ec) {
    m_active.fetch_sub(1);
    completion(ec);
  });
}

}  // namespace zn
