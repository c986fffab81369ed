#include "Client/Reports/ReportManager/ReportRelayPoster.h"

#include <optional>

#include <filesystem>
#include <system_error>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/URL/URL.h"

namespace {

// The relay answers a report with its status header and a short body; nothing of the body is
// used, so little of it is taken.
constexpr std::size_t kReplyLimit = 16 * 1024;

}  // namespace

std::string ReportRelayPoster::ReportUrl() {
  URL url;
  MacintoshPlatform::OptionsManager::BuildReportUrl(url);
  return std::string(AsStringView(url.UText()));
}

ReportPostOutcome ReportRelayPoster::Post(std::string const& url, std::string const& bodyPath,
                                          std::function<bool()> const& cancel) {
  ReportPostOutcome outcome;
  std::string const replyPath = bodyPath + ".reply";
  std::error_code ignored;
  std::filesystem::remove(replyPath, ignored);
  {
    std::optional<ClientAuthenticationSetter> setter;
    if (m_credentials == Credentials::Agent)
      setter.emplace(m_handler, ClientAuthentication::GetClientAuthenticationCredentials());
    PostHeaderHandler handler(m_contentType ? m_contentType : cReportContentType);
    handler.maximumBodyBytes = kReplyLimit;
    Download download(URLPath(ConstData(url)), FileLocation(UTF8Ref(bodyPath)));
    unsigned long long count = 0;
    GetStopTest stop(cancel);
    TransportStatus const status =
        download.DoDownload(FileLocation(UTF8Ref(replyPath)), count, false, handler, m_handler, nullptr, stop);
    outcome.transportSuccess = status.GetSuccess();
    outcome.socketHung = status.m_code == TransportStatus::TransportStatusCode::SocketHung;
    outcome.transportText = std::string(AsStringView(status.GetText().Ref()));
    outcome.status = handler.Value(0);
    outcome.authentication = std::string(AsStringView(m_handler.ChosenScheme()));
  }
  std::filesystem::remove(replyPath, ignored);
  return outcome;
}
