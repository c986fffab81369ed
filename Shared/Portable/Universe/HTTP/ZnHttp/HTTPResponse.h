#pragma once
// HTTPResponse: a complete response held in memory (status, header fields, body), the factories
// of the system's standard responses, the reason phrases, and the replay of a response or of a
// header text into an HTTPResponseReceiver, the streaming interface of the plug-in code.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/StringFamily/UString.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"

class DataReceiver;
class URL;
class URLInfo;

namespace HTTP {
using StatusCode = std::int32_t;
}

class HTTPResponse {
 public:
  HTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& body);

  // Adds every value under the name, in order.
  HTTPResponse& Header(UStringRef<UTF8> const& name, std::initializer_list<CopiedUString<UTF8>> values);
  HTTPResponse& Body(UStringRef<UTF8> const& text);
  bool HasBody() const { return !body.empty(); }
  // Takes the other's status and fields, and its body only when that is not empty.
  HTTPResponse& OverrideWith(HTTPResponse const& other);
  HTTPResponse& OverrideWith(HTTPHeaders const& fields);

  HTTP::StatusCode status;
  HTTPHeaders headers;
  CopiedUString<UTF8> body;
};

// The phrase of the status, or the empty text for a code the server has none for.
UStringRef<UTF8> ReasonPhrase(HTTP::StatusCode status);

// "x-zelnor-itclient-status": "1" for 200, "0" for every other status.
void AddClientStatusHeader(HTTPResponse& response);

HTTPResponse BinaryHTTPResponse(std::string const& bytes);
HTTPResponse PlainTextHTTPResponse(UStringRef<UTF8> const& text);
HTTPResponse PlainTextHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text);
HTTPResponse ClientHTTPResponse(HTTP::StatusCode status);
HTTPResponse ClientHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text);
HTTPResponse ApplicationXMLHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text);
HTTPResponse ApplicationJsonHttpResponse(HTTP::StatusCode status, UStringRef<UTF8> const& json);
// {"error": message}, written by the JSON writer.
HTTPResponse JsonErrorHttpResponse(HTTP::StatusCode status, UStringRef<UTF8> const& message);
HTTPResponse JsonErrorHttpResponse(HTTP::StatusCode status);
// A small HTML page naming the status and its phrase.
HTTPResponse ErrorHTTPResponse(HTTP::StatusCode status);
HTTPResponse CgiHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text);
// 301 to the same path and query under "https" at the host text (a port in it stays).
HTTPResponse RedirectToHttpsResponse(URLInfo const& request, UStringRef<UTF8> const& host);
HTTPResponse RedirectToHttpsResponse(URLInfo const& request, HTTPHeaders const& requestFields);
HTTPResponse RedirectToHttpsResponse(URL const& request, HTTPHeaders const& requestFields);

class HTTPResponseReceiver {
 public:
  virtual ~HTTPResponseReceiver();
  virtual void Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase);
  virtual void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
  // The receiver of the body; by default one that discards it.
  virtual DataReceiver& StartBody();
  virtual void ReceiveEnd();
  virtual void reset();
};

// Start, the fields, a "Content-Length" when the fields have none, the body, the end.
void StartReceiveAndEnd(HTTPResponseReceiver& receiver, HTTP::StatusCode status, UStringRef<UTF8> const& reason,
                        HTTPHeaders const& fields, UStringRef<UTF8> const& body);
void StartReceiveAndEnd(HTTPResponseReceiver& receiver, HTTPResponse const& response);
// One InsertField per (name, value): of a map, or of header text parsed as the HTTPHeaders text
// constructor does (a malformed line throws after the fields before it were passed on).
void PutAllFields(HTTPResponseReceiver& receiver, HTTPHeaders const& fields);
void PutAllFields(HTTPResponseReceiver& receiver, UStringRef<UTF8> const& text);
void PutEntireField(HTTPResponseReceiver& receiver, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
