#pragma once
// The plain download handler: a URL, a user agent, and what the transport reports of the answer
// (status, content length, whether the headers were handed over). The restartable handler
// builds on it; on its own it sends "User-Agent" and ignores the body.

#include <cstdint>
#include <string>
#include <string_view>

#include "Network/Sockets/HttpHandlerBase.h"

class HttpHandler : public HttpHandlerBase {
 public:
  HttpHandler();
  ~HttpHandler() override;

  // Stores both; clears the status, the content length and the two flags.
  void Set(std::string_view url, std::string_view userAgent);

  UStringRef<UTF8> GetURL() const override;
  void ProcessRequestHeader(MessageReceiver& header) override;
  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;
  void SetHttpStatus(unsigned status) override;
  void SetContentLength(unsigned long long length) override;
  void SetHeadersProcessed() override;
  void ReceiveStart() override;
  void Receive(ConstData piece) override;
  void ReceiveEnd() override;
  void ReportProgress(UStringRef<UTF8> const& text) override;
  bool GetStop() override;

  // The value of a field of a lower-cased header block (the name with its colon); empty when
  // absent. An occurrence counts only at the start of the block or right after a CR or LF.
  static std::string_view FindHeaderValue(std::string_view block, std::string_view name);

  std::string const& Url() const { return m_url; }
  std::string const& UserAgent() const { return m_userAgent; }
  std::uint32_t HttpStatus() const { return m_status; }
  std::uint64_t ContentLength() const { return m_contentLength; }
  bool ContentLengthKnown() const { return m_contentLengthKnown; }
  bool HeadersProcessed() const { return m_headersProcessed; }

 protected:
  // Writes one request header field.
  static void AddField(MessageReceiver& header, std::string_view name, std::string_view value);

 private:
  std::string m_url;
  std::string m_userAgent;
  std::uint32_t m_status = 0;
  std::uint64_t m_contentLength = 0;
  bool m_contentLengthKnown = false;
  bool m_headersProcessed = false;
};
