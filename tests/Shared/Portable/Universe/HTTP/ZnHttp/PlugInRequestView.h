#pragma once
// A plug-in's view of a request held in memory, for tests and fuzz targets of what plug-ins read
// of a request: the method, URL and fields of the record and a client address; no body, no
// TLS, a receiver that drops the answer.

#include "Files/DataReader.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"

namespace zln_test {

class PlugInRequestView : public HTTPPlugInInterface {
 public:
  PlugInRequestView(zn::HttpRequest request, IPAddressUnified client) : m_request(std::move(request)), m_client(client) {}
  HTTPMethod Method() const override { return m_request.method; }
  URLInfo const& GetURL() const override { return m_request.parsedTarget; }
  HTTPHeaders const& Headers() const override { return m_request.headers; }
  DataReader& Body() override { return DataReader::Empty(); }
  IPAddressUnified const& GetClientIPAddress() const override { return m_client; }
  bool UsingSSL() const override { return false; }
  AutoX509 PeerCertificate() const override { return AutoX509(); }
  bool HasValidCertificate() const override { return false; }
  HTTPResponseReceiver& Response() override { return m_receiver; }
  bool ResponseStarted() const override { return false; }
  void SetPluginTimeout(TimeInterval const&) override {}
  void LogError(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override {}

 private:
  zn::HttpRequest m_request;
  IPAddressUnified m_client;
  HTTPResponseReceiver m_receiver;
};

}  // namespace zln_test
