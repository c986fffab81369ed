#include "Client/Kintra/PeerGather/GatherResponses.h"

#include <string>
#include <string_view>

#include "Core/Parsing/TimeText.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"
#include "Files/FileIO.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"

namespace {

std::string Text(ConstData bytes) { return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.size()); }

// The fields of a successful answer, in the order peers expect them.
template <typename Put>
void PutStandardFields(std::uint32_t version, Put const& put) {
  std::string const now = Text(TimeToText(Instant::Now(), TimeZone(0)));
  put("Date", now);
  put("MIME-Version", "1.0");
  put("Expires", "0");
  put("Pragma", "no-cache");
  put("Cache-Control", "private");
  put("Cache-Control", "no-cache");
  put("Content-type", "text/plain");
  put("Strict-Transport-Security", "max-age=31536000; includeSubDomains");
  put("x-zelnor-directory-server-date", now);
  put(cGatherStatusHeader, std::to_string(GatherMirrorStatus::StatusOK) + "," + std::to_string(version));
}

}  // namespace

HTTPResponse MakeHttpResponse(bool agent, std::int32_t status, UStringRef<UTF8> const& text) {
  std::string body = "<HTML><HEAD>\r\n";
  if (status == GatherMirrorStatus::StatusOK) {
    body += "<TITLE> Configuration </TITLE>\r\n</HEAD><BODY>\r\n<H1>Version</H1>\r\n<P>\r\n";
  } else {
    body +=
        "<TITLE> Configuration problem</TITLE>\r\n</HEAD><BODY>\r\n<H1>Error providing site directory.</H1>\r\n"
        "The requested Corvane site cannot be serviced by this server.<P>\r\n";
  }
  body += std::string(AsStringView(text)) + "(" + std::to_string(status) + ")\r\n</BODY></HTML>\r\n";
  HTTPResponse response(status != GatherMirrorStatus::StatusOK && agent ? 404 : 200, UTF8Ref(body));
  response.headers.Add(UTF8Ref("Content-Type"), UTF8Ref("text/html"));
  if (status != 0) response.headers.Add(UTF8Ref(cGatherStatusHeader), UTF8Ref(std::to_string(status)));
  return response;
}

void HttpResponse(HTTPPlugInInterface& request, bool agent, std::int32_t status, UStringRef<UTF8> const& text) {
  StartReceiveAndEnd(request.Response(), MakeHttpResponse(agent, status, text));
}

void PutStandardGatherFields(HTTPResponseReceiver& response, std::uint32_t version) {
  PutStandardFields(version, [&](std::string const& name, std::string const& value) {
    response.InsertField(UTF8Ref(name), UTF8Ref(value));
  });
}

void StartStandardGatherResponse(HTTPResponseReceiver& response, std::uint32_t version) {
  response.Start(200, ReasonPhrase(200));
  PutStandardGatherFields(response, version);
}

HTTPResponse MakeStandardGatherResponse(std::uint32_t version) {
  HTTPResponse response(200, UTF8Ref(""));
  PutStandardFields(version, [&](std::string const& name, std::string const& value) {
    response.headers.Add(UTF8Ref(name), UTF8Ref(value));
  });
  return response;
}

void SendFileList(HTTPResponseReceiver& response, FileLocation const& list) {
  FileReadingPath path(list);
  FileReader reader(path, 0);
  response.InsertField(UTF8Ref("content-length"), UTF8Ref(std::to_string(reader.Length())));
  DataReceiver& body = response.StartBody();
  unsigned char bytes[8192];
  while (!reader.Finished()) {
    Buffer buffer{Data(bytes, bytes + sizeof bytes)};
    reader >> buffer;
    if (buffer.FilledLength() == 0) break;
    body.Receive(buffer.Filled());
  }
  response.ReceiveEnd();
}
