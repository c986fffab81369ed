#pragma once
// The scanner's endpoints on the local HTTP server: POST "/scanner/upload" builds an archive of
// a file or folder for the upload manager, DELETE "/scanner/delete" removes a buffered archive,
// GET "/scanner/status" lists the buffered archives, and GET "/scanner/notifications" is an
// event stream of the agent's notices. They answer only on the local Unix-domain socket (403
// on TCP and TLS), do their file work on the two threads of cWorkers, never on the server's
// I/O threads, and tell the outcome in a "Result" header: 0 success, 1 to 4 the archive
// build's codes (for delete, 1: no such archive), 14 any other failure.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"

class FileLocation;
class ScannerManager;

namespace zn {

// The scanner request pool: upload, delete and status work, at most two at a time.
extern boost::asio::thread_pool cWorkers;

// Runs the work on the pool, lets go of it, then hands its response to the completion on a
// thread of the process-wide system executor.
void AsyncExecuteOnPool(boost::asio::thread_pool& pool, std::function<HTTPResponse()> work,
                        std::function<void(HTTPResponse)> completion);

// Whether the session is a connection on the server's local Unix-domain socket.
bool IsLocalSocketSession(HttpSession const& session);

// A response with the "Result" header.
HTTPResponse ScannerResponse(HTTP::StatusCode status, int result, std::string const& body);

class ScannerUploadHandler : public HttpRequestHandler {
 public:
  explicit ScannerUploadHandler(ScannerManager& manager) : m_manager(manager) {}
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;

 private:
  ScannerManager& m_manager;
};

class ScannerDeleteHandler : public HttpRequestHandler {
 public:
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;
};

class ScannerStatusHandler : public HttpRequestHandler {
 public:
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;
};

// The work of each endpoint, on a pool thread.
HTTPResponse HandleUploadMethod(ScannerManager& manager, struct ScannerUploadRequest const& request);
HTTPResponse HandleDeleteMethod(std::string const& hash);
HTTPResponse HandleStatusMethod();

// Appends the name and a line feed for every regular file directly inside the folder (no
// links, no folders), in name order; nothing for a missing folder.
void CollectArchiveFileNames(std::string& names, FileLocation const& folder);
// The names, one a line, as a JSON array of strings without spaces.
std::string ArchiveNamesJson(std::string const& names);

// The four routes, served by the manager's archive build and notification signal.
void AddScannerRoutes(HttpRequestRouter& router, ScannerManager& manager);

}  // namespace zn
