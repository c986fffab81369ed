#include "Client/Uploads/Scanner/Endpoints/ScannerEndpoints.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>

#include "Client/Reports/Archives/ArchiveBuild.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerNotifications.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerRequests.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Crypto/Base/ThreadCryptoState.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

namespace zn {

boost::asio::thread_pool cWorkers(2);

namespace {

constexpr char kUploadBufferSetting[] = "_ZLNClient_UploadManager_BufferDirectory";
constexpr int kOtherFailure = 14;

std::string View(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

FileLocation BufferFolder() {
  FileLocation folder;
  GetSettingValueFileLocation(kUploadBufferSetting, folder, FileLocation());
  return folder;
}

FileLocation OrdinaryArchives(FileLocation const& buffer) { return FileLocation(buffer, UTF8Ref("sha256")); }
FileLocation TransientArchives(FileLocation const& buffer) {
  return FileLocation(FileLocation(OrdinaryArchives(buffer), UTF8Ref("Scanner")), UTF8Ref("sha256"));
}

// A regular file at the location itself (a link is not one).
bool IsRegularFile(FileLocation const& location) {
  struct stat info {};
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  return ::lstat(path.Get(), &info) == 0 && S_ISREG(info.st_mode);
}

// Any failure of the work as the scanner hears it.
template <typename Work>
HTTPResponse Answering(Work&& work) {
  try {
    return work();
  } catch (ScannerManagerException const& refusal) {
    return ScannerResponse(500, refusal.Code(), refusal.what());
  } catch (std::exception const& failure) {
    return ScannerResponse(500, kOtherFailure, failure.what());
  } catch (...) {
    return ScannerResponse(500, kOtherFailure, std::string());
  }
}

// The answer goes back to the connection's own executor, never written from a worker's thread;
// the dispatcher keeps that executor's loop running meanwhile, so the server never ends under
// work still out on the pool.
void SendOnPool(std::shared_ptr<HttpSession> session, HttpCompletion completion, std::function<HTTPResponse()> work) {
  HttpSession::TaskDispatcher dispatch = session->Dispatcher();
  AsyncExecuteOnPool(cWorkers, std::move(work),
                     [dispatch = std::move(dispatch), session = std::move(session),
                      completion = std::move(completion)](HTTPResponse response) mutable {
                       // Moved, not copied: the connection is let go on its own loop, never
                       // on this thread.
                       dispatch([session = std::move(session), completion = std::move(completion),
                                 response = std::move(response)]() mutable {
                         session->AsyncSendResponse(std::move(response), std::move(completion));
                       });
                     });
}

// The start every body-carrying endpoint shares: the local socket only, a bounded body read,
// the body read as the request's JSON, then the work on the pool.
template <typename Request>
struct BodyOp {
  std::shared_ptr<HttpSession> session;
  HttpCompletion completion;
  std::string body;
  Request request;
};

template <typename Request>
void ReadJsonThenWork(std::shared_ptr<HttpSession> session, HttpRequest const& request, HttpCompletion completion,
                      Request (*parse)(UStringRef<UTF8> const&),
                      std::function<HTTPResponse(Request const&)> work) {
  if (!IsLocalSocketSession(*session)) return session->AsyncSendResponse(ErrorHTTPResponse(403), std::move(completion));
  std::size_t length = 0;
  switch (ParseContentLength(AsStringView(request.headers.ValueOrEmpty(UTF8Ref("Content-Length"))),
                             kMaxScannerBodyBytes, length)) {
    case BodyLength::Unknown:
      // No length the body could be reserved for: the connection ends without an answer.
      return session->Dispatcher()([completion = std::move(completion)] {
        completion(boost::system::errc::make_error_code(boost::system::errc::message_size));
      });
    case BodyLength::TooLarge:
      return session->AsyncSendResponse(ErrorHTTPResponse(413), std::move(completion));
    case BodyLength::Known:
      break;
  }
  auto op = std::make_shared<BodyOp<Request>>();
  op->session = session;
  op->completion = std::move(completion);
  std::string& body = op->body;
  session->AsyncReadBody(body, length, [op, parse, work = std::move(work)](boost::system::error_code ec) mutable {
    if (ec) return op->completion(ec);
    try {
      op->request = parse(UTF8Ref(op->body));
    } catch (...) {
      return op->session->AsyncSendResponse(ErrorHTTPResponse(400), std::move(op->completion));
    }
    SendOnPool(op->session, std::move(op->completion), [op, work = std::move(work)] {
      return Answering([&] { return work(op->request); });
    });
  });
}

// The members go into the lines of a signed index: a line break or NUL in them would let the
// scanner write lines of its own.
bool FitsOneIndexLine(std::string const& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

ScannerUploadRequest ParseUpload(UStringRef<UTF8> const& text) {
  ScannerUploadRequest request = JSONDeserializeUploadRequest(text);
  if (!FitsOneIndexLine(request.path) || !FitsOneIndexLine(request.fileset) || !FitsOneIndexLine(request.app)) {
    throw std::invalid_argument("an upload member holds a line break or NUL");
  }
  return request;
}

ScannerDeleteRequest ParseDelete(UStringRef<UTF8> const& text) {
  ScannerDeleteRequest request = JSONDeserializeDeleteRequest(text);
  // The hash names a file of the buffer: one plain name component, nothing that leads out.
  if (!IsSingleNameComponent(request.hash)) throw std::invalid_argument("the archive name is not a file name");
  return request;
}

}  // namespace

void AsyncExecuteOnPool(boost::asio::thread_pool& pool, std::function<HTTPResponse()> work,
                        std::function<void(HTTPResponse)> completion) {
  boost::asio::post(pool, [work = std::move(work), completion = std::move(completion)]() mutable {
    HTTPResponse response = Answering(work);
    // What the work holds (the connection among it) goes before the answer leaves, so that
    // the answer's side holds the last of it.
    work = nullptr;
    // The pool's threads end only at the process's exit, after the leak check of a checked
    // build and with nothing left to release their OpenSSL state (a build signs and hashes on
    // them): each work leaves none behind.
    ReleaseThreadCryptoState();
    boost::asio::post(boost::asio::system_executor(),
                      [response = std::move(response), completion = std::move(completion)]() mutable {
                        completion(std::move(response));
                      });
  });
}

bool IsLocalSocketSession(HttpSession const& session) {
  auto const* const server = dynamic_cast<HttpServerSession const*>(&session);
  return server != nullptr && const_cast<HttpServerSession*>(server)->Stream().Kind() == 2;
}

HTTPResponse ScannerResponse(HTTP::StatusCode status, int result, std::string const& body) {
  HTTPResponse response(status, UTF8Ref(body));
  response.headers.Add(UTF8Ref("Result"), UTF8Ref(std::to_string(result)));
  return response;
}

HTTPResponse HandleUploadMethod(ScannerManager& manager, ScannerUploadRequest const& request) {
  FileName const digest = manager.BuildAndSendScannerArchive(FileLocation(UTF8Ref(request.path)), request.fileset,
                                                             request.transient, request.app);
  return ScannerResponse(200, 0, View(digest.Ref()));
}

HTTPResponse HandleDeleteMethod(std::string const& hash) {
  if (!IsSingleNameComponent(hash)) throw std::invalid_argument("the archive name is not a file name");
  FileLocation const buffer = BufferFolder();
  std::string const prefix = "The archive file named " + hash;
  if (buffer.Path().empty()) return ScannerResponse(500, 1, prefix + " does not exist");
  FileLocation candidate(OrdinaryArchives(buffer), UTF8Ref(hash));
  if (!IsRegularFile(candidate)) candidate = FileLocation(TransientArchives(buffer), UTF8Ref(hash));
  if (!IsRegularFile(candidate)) return ScannerResponse(500, 1, prefix + " does not exist");
  AutoNullTerminated<Local8Bit> const path = candidate.LocalPath();
  if (::unlink(path.Get()) != 0 && IsRegularFile(candidate)) {
    return ScannerResponse(500, kOtherFailure, prefix + " could not be deleted");
  }
  return ScannerResponse(200, 0, prefix + " has been deleted");
}

void CollectArchiveFileNames(std::string& names, FileLocation const& folder) {
  for (std::string const& name : RegularFilesIn(folder)) {
    names += name;
    names += '\n';
  }
}

std::string ArchiveNamesJson(std::string const& names) {
  std::string json = "[";
  bool first = true;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) {
      if (!first) json += ',';
      first = false;
      json += '"';
      for (std::size_t i = start; i < end; ++i) {
        unsigned char const c = static_cast<unsigned char>(names[i]);
        switch (c) {
          case '\b': json += "\\b"; break;
          case '\t': json += "\\t"; break;
          case '\n': json += "\\n"; break;
          case '\f': json += "\\f"; break;
          case '\r': json += "\\r"; break;
          case '"': json += "\\\""; break;
          case '\\': json += "\\\\"; break;
          default:
            if (c < 0x20) {
              char escaped[7];
              std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
              json += escaped;
            } else {
              json += static_cast<char>(c);
            }
        }
      }
      json += '"';
    }
    start = end + 1;
  }
  json += ']';
  return json;
}

HTTPResponse HandleStatusMethod() {
  FileLocation const buffer = BufferFolder();
  std::string names;
  if (!buffer.Path().empty()) {
    CollectArchiveFileNames(names, OrdinaryArchives(buffer));
    CollectArchiveFileNames(names, TransientArchives(buffer));
  }
  return ScannerResponse(200, 0, ArchiveNamesJson(names));
}

void ScannerUploadHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                                   HttpCompletion completion) {
  ScannerManager& manager = m_manager;
  ReadJsonThenWork<ScannerUploadRequest>(
      std::move(session), request, std::move(completion), &ParseUpload,
      [&manager](ScannerUploadRequest const& upload) { return HandleUploadMethod(manager, upload); });
}

void ScannerDeleteHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                                   HttpCompletion completion) {
  ReadJsonThenWork<ScannerDeleteRequest>(std::move(session), request, std::move(completion), &ParseDelete,
                                         [](ScannerDeleteRequest const& remove) { return HandleDeleteMethod(remove.hash); });
}

void ScannerStatusHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const&,
                                                   HttpCompletion completion) {
  if (!IsLocalSocketSession(*session)) return session->AsyncSendResponse(ErrorHTTPResponse(403), std::move(completion));
  SendOnPool(std::move(session), std::move(completion), [] { return HandleStatusMethod(); });
}

void AddScannerRoutes(HttpRequestRouter& router, ScannerManager& manager) {
  router.Add(HTTPMethod::POST, "/scanner/upload", std::make_unique<ScannerUploadHandler>(manager));
  router.Add(HTTPMethod::DELETE, "/scanner/delete", std::make_unique<ScannerDeleteHandler>());
  router.Add(HTTPMethod::GET, "/scanner/status", std::make_unique<ScannerStatusHandler>());
  router.Add(HTTPMethod::GET, "/scanner/notifications", std::make_unique<ScannerNotificationsHandler>(manager));
}

}  // namespace zn
