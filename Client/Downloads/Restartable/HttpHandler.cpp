#include "Client/Downloads/Restartable/HttpHandler.h"

#include "Client/Downloads/Restartable/ContentRange.h"
#include "Formats/MIME/MessageReader.h"

HttpHandler::HttpHandler() = default;
HttpHandler::~HttpHandler() = default;

void HttpHandler::Set(std::string_view url, std::string_view userAgent) {
  m_url = url;
  m_userAgent = userAgent;
  m_status = 0;
  m_contentLength = 0;
  m_contentLengthKnown = false;
  m_headersProcessed = false;
}

UStringRef<UTF8> HttpHandler::GetURL() const { return UTF8Ref(m_url); }

void HttpHandler::AddField(MessageReceiver& header, std::string_view name, std::string_view value) {
  DataReceiver& receiver = header.StartField(0, ConstData(name));
  receiver.Start();
  receiver.Receive(ConstData(value));
  receiver.ReceiveEnd();
  header.EndField(0);
}

void HttpHandler::ProcessRequestHeader(MessageReceiver& header) {
  if (!m_userAgent.empty()) AddField(header, "User-Agent", m_userAgent);
}

void HttpHandler::ProcessResponseHeader(UStringRef<UTF8> const&) {}
void HttpHandler::SetHttpStatus(unsigned status) { m_status = status; }

void HttpHandler::SetContentLength(unsigned long long length) {
  m_contentLength = length;
  m_contentLengthKnown = true;
}

void HttpHandler::SetHeadersProcessed() { m_headersProcessed = true; }
void HttpHandler::ReceiveStart() {}
void HttpHandler::Receive(ConstData) {}
void HttpHandler::ReceiveEnd() {}
void HttpHandler::ReportProgress(UStringRef<UTF8> const&) {}
bool HttpHandler::GetStop() { return false; }

std::string_view HttpHandler::FindHeaderValue(std::string_view block, std::string_view name) {
  return RestartableDownload::FindHeaderValue(block, name);
}
