#pragma once
// ClientCloudContext: the agent's InspectorCloudContext. It fetches a provider's instance
// metadata document over plain HTTP from the link-local service the provider offers its
// instances, tries the other providers when that fails, and hands back the one that answered.
// Every reply passes through "request.cloud" in the agent's global storage folder, made anew
// for each request, readable by the agent alone, and deleted once read; replies are bounded
// and an Amazon token is never logged.
//
// Called on the evaluating thread; each request blocks it for at most the HTTP client's
// time-out (60 seconds for the token request) or until the agent is asked to stop.

#include <cstdint>
#include <optional>
#include <string>

#include "Files/FileLocation.h"
#include "Inspectors/Portable/Contexts/InspectorCloudContext.h"

class CloudControlPort;
class HeaderHandler;
class URL;

// Where the metadata services are and how Amazon's is to be asked. The defaults are the
// providers' own addresses and the option table's settings.
struct CloudMetadataSettings {
  std::string awsTokenURL = "http://169.254.169.254/latest/api/token";
  std::string awsDocumentURL = "http://169.254.169.254/latest/dynamic/instance-identity/document";
  std::string googleURL = "http://metadata.google.internal/computeMetadata/v1/instance/?recursive=true";
  // None: "_ZLNClient_CloudContext_AzureIMDSVersion".
  std::optional<std::string> azureURL;
  // None: "_ZLNClient_CloudContext_IMDSConfig" (0 token first, falling back to none; 1 no token;
  // 2 token only).
  std::optional<std::uint32_t> imdsConfig;
};

class ClientCloudContext : public InspectorCloudContext {
 public:
  // The longest document and token taken; a longer reply is a failure.
  static constexpr std::uint64_t kDocumentLimit = 1024 * 1024;
  static constexpr std::size_t kTokenLimit = 4096;
  static constexpr std::uint16_t kTokenTimeToLiveSeconds = 3;

  // `folder` receives the temporary file (the agent's global storage folder).
  ClientCloudContext(CloudControlPort& control, FileLocation folder, CloudMetadataSettings settings = {});

  bool GetCloudDataRefresh() const override;
  CloudInspectorData GetCloudInspectorData(CloudProviderName candidate) const override;

  // One provider's request sequence; false for a provider without a metadata service here.
  bool GetMetadata(CloudProviderName provider, std::string& document) const;

 private:
  bool GetAmazonMetadata(std::string& document) const;
  // Fetches the URL (PUT with no body, or GET): true with the reply's body on success.
  bool Request(bool put, URL const& url, HeaderHandler& handler, std::string& body, std::size_t limit) const;

  CloudControlPort& m_control;
  FileLocation m_folder;
  CloudMetadataSettings m_settings;
};
