#include "Client/InspectorContexts/CloudContext/CloudHeaderHandler.h"

#include <utility>

namespace {

void Append(CopiedUString<UTF8>& request, std::string const& line) { request += UTF8Ref(line); }

}  // namespace

CloudHeaderHandler::CloudHeaderHandler(CloudProviderName provider, LengthCallback lengthCallback)
    : HeaderHandler(std::move(lengthCallback), UTF8Ref("Zelnor")), m_provider(provider) {}

void CloudHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  HeaderHandler::ProcessRequestHeader(request);
  if (m_provider == CloudProviders::kAzure) Append(request, "Metadata:true\r\n");
  if (m_provider == CloudProviders::kGoogle) Append(request, "Metadata-Flavor: Google\r\n");
}

AWSHeaderHandler::AWSHeaderHandler(std::uint16_t timeToLiveSeconds, std::string token,
                                   LengthCallback lengthCallback)
    : CloudHeaderHandler(CloudProviders::kAmazon, std::move(lengthCallback)),
      m_timeToLive(timeToLiveSeconds),
      m_token(std::move(token)) {}

void AWSHeaderHandler::ProcessRequestHeader(CopiedUString<UTF8>& request) {
  CloudHeaderHandler::ProcessRequestHeader(request);
  if (m_timeToLive != 0)
    Append(request, "X-aws-ec2-metadata-token-ttl-seconds: " + std::to_string(m_timeToLive) + "\r\n");
  if (!m_token.empty()) Append(request, "X-aws-ec2-metadata-token: " + m_token + "\r\n");
}

bool IsUsableMetadataToken(std::string const& token, std::size_t limit) {
  if (token.empty() || token.size() > limit) return false;
  for (char const c : token)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}
