#pragma once
// The agent's short questions to its relay: are an action's downloads on the relay (for the
// whole action, or file by file through the itemized download request), which relay is this
// and does it serve the deployment's gather URL, what is a relay's computer id, is a computer
// below the local relay; and the notice that an action expired. Besides the exchanges, the
// decision that turns the answers into an action's download sources (mirror, recovery, direct)
// and the direct-download subnet check.
//
// Transport failures never throw out of here: they become the answers documented below. A
// socket that hung (transport status 27) stops the agent with reason 31 in every exchange. The
// identity and lineage questions try TLS with the client credentials first and ask again in the
// clear once when the relay does not speak TLS (status 28).
//
// Main thread only: the credentials and the shared authentication handler are used without a
// lock. The stop test the transfers poll only reads the control's stop flag.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Downloads/Jobs/DownloadManager.h"
#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/Selection/RelaySelectionServices.h"
#include "Core/ExceptionPL.h"
#include "Core/Interruption.h"
#include "Core/Time.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/HTTP/TransportStatus.h"

class DownloadConfiguration;
class FileLocation;
class ITClientHeaderHandler;
class RelayQueryControl;
class URL;
class URLInfo;

// A transfer's stop test over an interruption token: stop when the token throws.
class InterruptorStopFunctor : public GetStopFunctor {
 public:
  explicit InterruptorStopFunctor(Interruptor const& interruptor) : m_interruptor(interruptor) {}
  bool GetStop() override;
  bool GetProcessMessages() override { return false; }

 private:
  Interruptor const& m_interruptor;
};


// Writes the targets into the request file, posts it to the URL and reads the relay's answers
// from the reply file: none when the post fails or the status is not 200. A reply beyond four
// lines per target, or with a line over 64 KiB, is unreadable: that and a line that does not
// read throw as the reader does.
std::vector<DownloadResponse> UpstreamDownloadRequest(std::vector<DownloadRequestTarget> const& targets,
                                                      FileLocation const& requestFile, FileLocation const& replyFile,
                                                      Interruptor const& interruptor, URL const& url,
                                                      TimeInterval timeout, RelayTransportSettings const& connection,
                                                      ClientAuthenticationCredentials const& credentials);

// Where the relay is asked; by default the options' relay URLs. An empty text is no URL: the
// relay is not asked.
struct RelayQueryUrls {
  // The relay's download mirror, for the whole-action check and the expiry notice.
  std::function<std::string()> downloadMirror;
  // The itemized download request, and the mirror that then serves the files.
  std::function<std::string()> downloadRequest;
  std::function<std::string()> dynamicDownloadMirror;

  static RelayQueryUrls FromOptions();
};

class RelayQueries final : public RelayInfoPort {
 public:
  explicit RelayQueries(RelayQueryControl& control, RelayQueryUrls urls = RelayQueryUrls::FromOptions());
  ~RelayQueries() override;

  // Relay selection's questions. The computer id and lineage questions take the scheme (and
  // the local relay's port) from the gather URL of the last GetRelayInfo.
  bool GetRelayInfo(std::string const& address, URLInfo const& gatherUrl) override;
  std::uint64_t GetIdOfRelay(std::string const& address) override;
  bool IsDescendant(std::uint64_t computerId) override;

  // The relay's computer id from "x-zelnor-itclient-getcomputerid-result", 0 when it does not
  // tell it or it is no decimal number.
  std::uint64_t GetIdOfRelay(std::string const& address, URLInfo const& url);
  // True exactly when the local relay answers "false" (in any case) to whether the computer
  // is a descendant: the answer the registration takes as "no loop".
  bool IsDescendant(std::uint64_t computerId, URLInfo const& localRelay);

  // May the action's downloads start: the relay's whole-action answer decides the
  // configuration's sources.
  bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                          std::vector<RelevantDownloadItem> const& items, DownloadManager::Status& status);
  // The same file by file; on a partial answer the items the relay has are removed from the
  // list. Throws ErrorPreparingDownloadRequestPostFile.
  bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                  std::vector<RelevantDownloadItem>& items, DownloadManager::Status& status);
  // True when a notice was attempted (whatever became of it), false without a relay mirror URL.
  bool NotifyActionExpiration(std::uint64_t actionId);

  // May every download go to its origin; sets the configuration's subnet flag.
  bool AllUrlCanDownloadDirect(std::uint64_t actionId, DownloadConfiguration& configuration,
                               std::vector<RelevantDownloadItem> const& items);
  // Is the connected address inside one of the direct-download subnets (true for an
  // unregistered agent or an empty list).
  bool CheckDownloadDirectSubnetList(std::uint64_t actionId);

  // The whole-action exchange at the mirror: "{mirror}/{id}/0" answered by a single byte.
  bool DownloadsAvailable(std::uint64_t actionId, std::string const& mirror, DownloadManager::Status& status);
  // The file-by-file exchange at the request URL.
  bool ItemizedDownloadsAvailable(std::uint64_t actionId, std::string const& requestUrl,
                                  std::vector<RelevantDownloadItem>& items, DownloadManager::Status& status);
  // A GET with the client credentials over TLS, repeated in the clear once when the relay does
  // not speak TLS; the reply body is dropped.
  TransportStatus GetURLTrySslFirst(URL const& url, ITClientHeaderHandler& handler, std::string_view prefix);

 private:
  void StoreProxySettings();
  // Status 27 stops the agent.
  TransportStatus Checked(TransportStatus status);
  TransportStatus Get(URL const& url, FileLocation const& destination, ITClientHeaderHandler& handler);
  // The relay's registration program at the address, asked the request type.
  std::string RegistrationUrl(std::string_view scheme, std::string_view authority, std::string_view query) const;

  RelayQueryControl& m_control;
  RelayQueryUrls m_urls;
  // Shared by every exchange; each stores the proxy settings and credentials it needs first.
  AuthenticationHandler m_auth;
  // The gather URL of the last GetRelayInfo, for the questions that follow it.
  std::string m_deployment;
};

// The service-discovery names of the enterprise service.
std::string ZelnorEnterpriseNameComponent();
std::string ZelnorEnterpriseServiceName(std::string_view instance, std::string_view domain);
std::string DomainForZelnorEnterpriseMachineNames(std::string_view domain);
