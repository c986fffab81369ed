#pragma once
// The answers of this agent's gather service to peers, in the form a relay's gather program
// gives them: the mirror status field ("x-zln-gather-mirror-status"), the error page and the
// standard fields of a successful answer, and the site's file list as the body.

#include <cstdint>

#include "Core/StringFamily/UString.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"

class FileLocation;
class HTTPPlugInInterface;

inline constexpr char cGatherStatusHeader[] = "x-zln-gather-mirror-status";

namespace GatherMirrorStatus {
enum GatherStatus : std::int32_t {
  // The answer follows: the site is current, or its file list is sent.
  StatusOK = 1,
  NoURLParameter = 6,
  MissingParameters = 7,
  IncorrectSubmitMethod = 9,
  SiteNotAvailable = 19,
};
}  // namespace GatherMirrorStatus

// The HTML page naming the status (and the text); 404 for an agent when the status is not 1,
// else 200, so that a browser gets a readable page. The status field is set unless it is 0.
HTTPResponse MakeHttpResponse(bool agent, std::int32_t status, UStringRef<UTF8> const& text);
// That page as the whole answer of the plug-in request.
void HttpResponse(HTTPPlugInInterface& request, bool agent, std::int32_t status, UStringRef<UTF8> const& text);
// 200 and the standard fields with the version.
void StartStandardGatherResponse(HTTPResponseReceiver& response, std::uint32_t version);
// "Date", "MIME-Version", "Expires", "Pragma", twice "Cache-Control", "Content-type",
// "Strict-Transport-Security", "x-zelnor-directory-server-date" and the status "1,{version}".
void PutStandardGatherFields(HTTPResponseReceiver& response, std::uint32_t version);
// 200 with the standard fields and no body.
HTTPResponse MakeStandardGatherResponse(std::uint32_t version);
// "content-length" with the file's length, then its bytes as the body, then the end. The file
// is opened before anything is written, so a file that cannot be read leaves the answer open.
void SendFileList(HTTPResponseReceiver& response, FileLocation const& list);
