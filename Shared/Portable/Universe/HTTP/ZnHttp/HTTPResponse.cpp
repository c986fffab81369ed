#include "Universe/HTTP/ZnHttp/HTTPResponse.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONWriter.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Strings/TextReceivers.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

namespace {

UStringRef<UTF8> Text(std::string_view text) { return UTF8Ref(text); }
UStringRef<UTF8> Text(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

HTTPResponse WithContentType(HTTP::StatusCode status, UStringRef<UTF8> const& body, std::string_view type) {
  HTTPResponse response(status, body);
  response.headers.Add(HTTPHeaders::ContentType, Text(type));
  return response;
}

}  // namespace

HTTPResponse::HTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& body) : status(status), body(body) {}

HTTPResponse& HTTPResponse::Header(UStringRef<UTF8> const& name, std::initializer_list<CopiedUString<UTF8>> values) {
  for (auto const& value : values) headers.Add(name, value.Ref());
  return *this;
}

HTTPResponse& HTTPResponse::Body(UStringRef<UTF8> const& text) {
  body = text;
  return *this;
}

HTTPResponse& HTTPResponse::OverrideWith(HTTPResponse const& other) {
  status = other.status;
  headers.OverrideWith(other.headers);
  if (other.HasBody()) body = other.body.Ref();
  return *this;
}

HTTPResponse& HTTPResponse::OverrideWith(HTTPHeaders const& fields) {
  headers.OverrideWith(fields);
  return *this;
}

UStringRef<UTF8> ReasonPhrase(HTTP::StatusCode status) {
  switch (status) {
    case 200:
      return Text("OK");
    case 206:
      return Text("Partial Content");
    case 301:
      return Text("Moved Permanently");
    case 302:
      return Text("Object Moved");
    case 400:
      return Text("Bad Request");
    case 401:
      return Text("Unauthorized");
    case 403:
      return Text("Forbidden");
    case 404:
      return Text("Not Found");
    case 405:
      return Text("Method Not Allowed");
    case 406:
      return Text("Not Acceptable");
    case 414:
      return Text("Request-URI Too Long");
    case 416:
      return Text("Range Not Satisfiable");
    case 500:
      return Text("Internal Server Error");
    case 501:
      return Text("Not Implemented");
    case 503:
      return Text("Service Unavailable");
    case 507:
      return Text("InsufficientStorage");
    default:
      return UStringRef<UTF8>();
  }
}

void AddClientStatusHeader(HTTPResponse& response) {
  response.headers.Add(Text("x-zelnor-itclient-status"), Text(response.status == 200 ? "1" : "0"));
}

HTTPResponse BinaryHTTPResponse(std::string const& bytes) {
  return WithContentType(200, UTF8Ref(bytes), "application/octet-stream");
}

HTTPResponse PlainTextHTTPResponse(UStringRef<UTF8> const& text) { return PlainTextHTTPResponse(200, text); }

HTTPResponse PlainTextHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text) {
  return WithContentType(status, text, "text/plain; charset=UTF-8");
}

HTTPResponse ClientHTTPResponse(HTTP::StatusCode status) { return ClientHTTPResponse(status, UStringRef<UTF8>()); }

HTTPResponse ClientHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text) {
  HTTPResponse response(status, text);
  AddClientStatusHeader(response);
  return response;
}

HTTPResponse ApplicationXMLHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text) {
  return WithContentType(status, text, "application/xml");
}

HTTPResponse ApplicationJsonHttpResponse(HTTP::StatusCode status, UStringRef<UTF8> const& json) {
  return WithContentType(status, json, "application/json");
}

HTTPResponse JsonErrorHttpResponse(HTTP::StatusCode status, UStringRef<UTF8> const& message) {
  UStringBuilder<UTF8> builder;
  JSONWriter writer(builder);
  writer.BeginDocument();
  writer.BeginObject();
  writer.AddKey(Text("error"));
  JSONSerialize(writer, message);
  writer.EndObject();
  writer.EndDocument();
  return ApplicationJsonHttpResponse(status, builder.Ref());
}

HTTPResponse JsonErrorHttpResponse(HTTP::StatusCode status) { return JsonErrorHttpResponse(status, ReasonPhrase(status)); }

HTTPResponse ErrorHTTPResponse(HTTP::StatusCode status) {
  CopiedUString<UTF8> page(Text("<!DOCTYPE html><html><head><title>Error</title></head><body><h1>"));
  if (status < 0) page += Text("-");
  page += Text(MakeAsciiDecimalNumeral(status < 0 ? 0u - std::uint32_t(status) : std::uint32_t(status)));
  page += Text(" -- ");
  page += ReasonPhrase(status);
  page += Text("</h1></body></html>");
  return WithContentType(status, page.Ref(), "text/html; charset=UTF-8");
}

HTTPResponse CgiHTTPResponse(HTTP::StatusCode status, UStringRef<UTF8> const& text) {
  HTTPResponse response(status, text);
  response.headers.Add(Text("Date"), Text(TimeToText(NowGMT())));
  response.headers.Add(Text("MIME-Version"), Text("1.0"));
  response.headers.Add(HTTPHeaders::CacheControl, Text("no-cache"));
  response.headers.Add(HTTPHeaders::CacheControl, Text("private"));
  response.headers.Add(HTTPHeaders::Expires, Text("0"));
  response.headers.Add(HTTPHeaders::Pragma, Text("no-cache"));
  response.headers.Add(HTTPHeaders::ContentType, Text("text/plain; charset=utf-8"));
  AddClientStatusHeader(response);
  return response;
}

HTTPResponse RedirectToHttpsResponse(URLInfo const& request, UStringRef<UTF8> const& host) {
  URLBuilder builder(request);
  builder.Scheme("https");
  builder.Authority(URLEncodedData(host.begin(), host.end()));
  URL const location = builder.Finish();
  HTTPResponse response = ErrorHTTPResponse(301);
  response.headers.Add(Text("Location"), location.UText());
  return response;
}

HTTPResponse RedirectToHttpsResponse(URLInfo const& request, HTTPHeaders const& requestFields) {
  return RedirectToHttpsResponse(request, requestFields.ValueOrEmpty(HTTPHeaders::Host));
}

HTTPResponse RedirectToHttpsResponse(URL const& request, HTTPHeaders const& requestFields) {
  return RedirectToHttpsResponse(URLInfo(request), requestFields);
}

HTTPResponseReceiver::~HTTPResponseReceiver() = default;
void HTTPResponseReceiver::Start(HTTP::StatusCode, UStringRef<UTF8> const&) {}
void HTTPResponseReceiver::InsertField(UStringRef<UTF8> const&, UStringRef<UTF8> const&) {}
DataReceiver& HTTPResponseReceiver::StartBody() { return DataReceiver::Ignore(); }
void HTTPResponseReceiver::ReceiveEnd() {}
void HTTPResponseReceiver::reset() {}

void StartReceiveAndEnd(HTTPResponseReceiver& receiver, HTTP::StatusCode status, UStringRef<UTF8> const& reason,
                        HTTPHeaders const& fields, UStringRef<UTF8> const& body) {
  receiver.Start(status, reason);
  PutAllFields(receiver, fields);
  if (!fields.contains(HTTPHeaders::ContentLength)) {
    // The body of an in-memory response is far below 4 GiB; the length is written as 32 bits.
    receiver.InsertField(HTTPHeaders::ContentLength.Text(),
                         Text(MakeAsciiDecimalNumeral(std::uint32_t(body.SizeInBytes()))));
  }
  StartReceiveAndEnd(receiver.StartBody(), ConstData(body));
  receiver.ReceiveEnd();
}

void StartReceiveAndEnd(HTTPResponseReceiver& receiver, HTTPResponse const& response) {
  StartReceiveAndEnd(receiver, response.status, ReasonPhrase(response.status), response.headers, response.body.Ref());
}

void PutAllFields(HTTPResponseReceiver& receiver, HTTPHeaders const& fields) {
  for (auto field = fields.begin(); field != fields.end(); ++field) receiver.InsertField(field.Name(), field.Value());
}

void PutAllFields(HTTPResponseReceiver& receiver, UStringRef<UTF8> const& text) {
  zn::ForEachHeaderLine(text.begin(), text.end(), [&receiver](zn::HeaderField const& field) {
    receiver.InsertField(Text(field.name), Text(field.value));
  });
}

void PutEntireField(HTTPResponseReceiver& receiver, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  receiver.InsertField(name, value);
}
