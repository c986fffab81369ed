#include "Network/HTTP/HttpRequestRecords.h"

#include <utility>

#include "Network/Sockets/SocketUnified.h"

UStringRef<UTF8> HttpMethodText(enumHttpMethod method) {
  switch (method) {
    case HttpMethodGET:
      return UTF8Ref("GET");
    case HttpMethodPOST:
      return UTF8Ref("POST");
    case HttpMethodPUT:
      return UTF8Ref("PUT");
  }
  return UStringRef<UTF8>();
}

GetStopFunctor::~GetStopFunctor() = default;

HttpRequestInfoShared::HttpRequestInfoShared(SharingPtr<SocketUnified> requestSocket)
    : socket(std::move(requestSocket)) {}

HttpRequestInfoShared::~HttpRequestInfoShared() = default;

FileLocation const sEmptyFileLocation;
