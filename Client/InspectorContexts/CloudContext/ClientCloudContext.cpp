#include "Client/InspectorContexts/CloudContext/ClientCloudContext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "Client/Daemon/ControlManager/Ports/CloudControlPort.h"
#include "Client/InspectorContexts/CloudContext/CloudHeaderHandler.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/URL/URL.h"

namespace {

constexpr TimeInterval kTokenTimeout = TimeInterval::FromSeconds(60);

// Ends a request when the agent is asked to stop, or when the reply grows past its limit (as
// announced, or as written so far).
class BoundedStop : public GetStopFunctor {
 public:
  BoundedStop(CloudControlPort const& control, std::string path, std::uint64_t limit)
      : m_control(control), m_path(std::move(path)), m_limit(limit) {}

  bool GetStop() override { return false; }
  bool operator()() override {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > m_limit)
      tooLong = true;
    return tooLong || m_control.StopRequested();
  }
  bool GetProcessMessages() override { return true; }

  bool tooLong = false;

 private:
  CloudControlPort const& m_control;
  std::string m_path;
  std::uint64_t m_limit;
};

// Reads at most `limit` bytes; false when there are more or the file cannot be read.
bool ReadBounded(std::string const& path, std::size_t limit, std::string& text) {
  int const descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::string read;
  std::array<char, 16384> buffer{};
  bool ok = true;
  for (;;) {
    ssize_t const got = ::read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    read.append(buffer.data(), static_cast<std::size_t>(got));
    if (read.size() > limit) {
      ok = false;
      break;
    }
  }
  ::close(descriptor);
  if (ok) text = std::move(read);
  return ok;
}

}  // namespace

ClientCloudContext::ClientCloudContext(CloudControlPort& control, FileLocation folder,
                                       CloudMetadataSettings settings)
    : m_control(control), m_folder(std::move(folder)), m_settings(std::move(settings)) {}

bool ClientCloudContext::GetCloudDataRefresh() const { return m_control.GetCloudDataRefresh(); }

CloudInspectorData ClientCloudContext::GetCloudInspectorData(CloudProviderName candidate) const {
  CloudInspectorData data;
  if (candidate == CloudProviders::kOnPremises || candidate > CloudProviders::kNotIdentified) {
    data.provider = candidate;
  } else if (candidate != CloudProviders::kNotIdentified && GetMetadata(candidate, data.document)) {
    data.provider = candidate;
  } else {
    data.provider = CloudProviders::kUnrecognized;
    data.document = "{}";
    for (CloudProviderName const provider :
         {CloudProviders::kAmazon, CloudProviders::kAzure, CloudProviders::kGoogle}) {
      if (provider == candidate) continue;
      std::string document;
      if (GetMetadata(provider, document)) {
        data.provider = provider;
        data.document = std::move(document);
        break;
      }
    }
  }
  if (data.provider != CloudProviders::kAmazon && data.provider != CloudProviders::kAzure &&
      data.provider != CloudProviders::kGoogle)
    data.document = "{}";
  m_control.ClearCloudDataRefresh();
  return data;
}

bool ClientCloudContext::GetMetadata(CloudProviderName provider, std::string& document) const {
  switch (provider) {
    case CloudProviders::kAmazon:
      return GetAmazonMetadata(document);
    case CloudProviders::kAzure: {
      std::string const url = m_settings.azureURL
                                  ? *m_settings.azureURL
                                  : MacintoshPlatform::GetOptionValueString(
                                        StringOptionId::ZLNClient_CloudContext_AzureIMDSVersion);
      CloudHeaderHandler handler(CloudProviders::kAzure, nullptr);
      return Request(false, URL(UTF8Ref(url)), handler, document, kDocumentLimit);
    }
    case CloudProviders::kGoogle: {
      CloudHeaderHandler handler(CloudProviders::kGoogle, nullptr);
      return Request(false, URL(UTF8Ref(m_settings.googleURL)), handler, document, kDocumentLimit);
    }
    default:
      return false;
  }
}

bool ClientCloudContext::GetAmazonMetadata(std::string& document) const {
  std::uint32_t const config =
      m_settings.imdsConfig
          ? *m_settings.imdsConfig
          : MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_CloudContext_IMDSConfig);
  URL const documentURL{UTF8Ref(m_settings.awsDocumentURL)};
  if (config != 1) {
    EMsg::DebugMessage("Using IMDSv2");
    std::string token;
    AWSHeaderHandler tokenHandler(kTokenTimeToLiveSeconds, std::string(), nullptr);
    // A reply that could not go into a header line as it stands is no token.
    if (!Request(true, URL(UTF8Ref(m_settings.awsTokenURL)), tokenHandler, token, kTokenLimit) ||
        !IsUsableMetadataToken(token, kTokenLimit))
      token.clear();
    if (!token.empty()) {
      AWSHeaderHandler handler(0, std::move(token), nullptr);
      if (Request(false, documentURL, handler, document, kDocumentLimit)) return true;
      if (config == 2) {
        EMsg::DebugMessage("Failed IMDSv2 request; fallback to IMDSv1 is disabled.");
        return false;
      }
    } else if (config == 2) {
      EMsg::DebugMessage("Unable to get IMDSv2 token; fallback to IMDSv1 is disabled.");
      return false;
    }
    EMsg::DebugMessage("Falling back to IMDSv1");
  } else {
    EMsg::DebugMessage("Using IMDSv1");
  }
  AWSHeaderHandler handler(0, std::string(), nullptr);
  return Request(false, documentURL, handler, document, kDocumentLimit);
}

bool ClientCloudContext::Request(bool put, URL const& url, HeaderHandler& handler, std::string& body,
                                 std::size_t limit) const {
  FileLocation const file(m_folder, UTF8Ref("request.cloud"));
  std::string const path(AsStringView(file.Path()));
  // Made anew and private before the engine writes into it: a token passes through it.
  ::unlink(path.c_str());
  int const made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) return false;
  ::close(made);
  BoundedStop stop(m_control, path, limit);
  handler.lengthCallback = [&stop, limit](std::uint64_t length) {
    if (length > limit) stop.tooLong = true;
  };
  bool ok = false;
  try {
    AuthenticationHandler auth;
    if (put) {
      std::int32_t status = 0;
      HttpRequestResult const result = commonHttpRequestWithProgress(
          HttpMethodPUT, url, auth, FileLocation(), file, handler, &status, kTokenTimeout, nullptr, stop);
      ok = result == HttpRequestResults::Success && (status == 200 || status == 201);
    } else {
      unsigned long long bytes = 0;
      ok = Transport::GetURL(url, file, bytes, handler, auth, nullptr, stop).GetSuccess();
    }
    ok = ok && !stop.tooLong && ReadBounded(path, limit, body);
  } catch (...) {
    ok = false;
  }
  ::unlink(path.c_str());
  return ok;
}
