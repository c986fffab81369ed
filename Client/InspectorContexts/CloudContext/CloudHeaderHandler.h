#pragma once
// The request headers of the metadata services: Azure's "Metadata:true", Google's
// "Metadata-Flavor: Google", and for Amazon the token's time-to-live on the token request and
// the token on the document request. Each line ends with CR LF.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Contexts/InspectorCloudContext.h"
#include "Network/HTTP/HeaderHandler.h"

class CloudHeaderHandler : public HeaderHandler {
 public:
  // `lengthCallback` sees the reply's announced length.
  CloudHeaderHandler(CloudProviderName provider, LengthCallback lengthCallback);
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;

 protected:
  CloudProviderName m_provider;
};

class AWSHeaderHandler : public CloudHeaderHandler {
 public:
  // A time-to-live of 0 sends none; an empty token sends none.
  AWSHeaderHandler(std::uint16_t timeToLiveSeconds, std::string token, LengthCallback lengthCallback);
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override;

 private:
  std::uint16_t m_timeToLive;
  std::string m_token;
};

// A token fit to go into a header line: not empty, at most `limit` bytes, and printable ASCII
// only, so that a reply can never add lines of its own to the next request.
bool IsUsableMetadataToken(std::string const& token, std::size_t limit);
