#include "Client/Daemon/ServiceLoop/UploadWorkers.h"

#include "Client/InspectorContexts/ClientInspectorStatusContext.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Network/URL/URL.h"

using MacintoshPlatform::OptionsManager;

namespace {

void Queue(UIDataQueue& queue, std::string text, bool debug) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(std::move(text), debug);
  queue.WriteMessage(item);
}

std::uint32_t Number(char const* name, std::uint32_t fallback) {
  std::uint32_t value = fallback;
  MacintoshPlatform::GetSettingValueNumeric(name, value, 0, UINT32_MAX, fallback);
  return value;
}

}  // namespace

void ClientUploadManagerLog::LogMessage(UStringRef<UTF8> const& message) {
  Queue(m_queue, std::string(AsStringView(message)), false);
}

void ClientUploadManagerLog::LogDebugMessage(UStringRef<UTF8> const& message) {
  Queue(m_queue, "UploadManager: " + std::string(AsStringView(message)), true);
}

void ConfigureUploadManager(UploadManager& manager) {
  if (!manager.IsPaused()) return;
  std::string program;
  bool found = false;
  MacintoshPlatform::GetSettingValueString("_ZLNClient_UploadManager_ParentURL", program, found);
  manager.SetParentURL(UTF8Ref(found ? program : std::string(UploadManager::kDefaultUploadProgram)));
  manager.SetChunkSize(Number("_ZLNClient_UploadManager_ChunkSize", UploadManager::kDefaultChunkSize));
  manager.SetThrottleKBPS(Number("_ZLNClient_UploadManager_ThrottleKBPS", 0));
  manager.SetCleanupHours(Number("_ZLNClient_UploadManager_CleanupHours", UploadManager::kDefaultCleanupHours));
}

UploadRelayAccess UploadRelayAccess::FromAgent() {
  UploadRelayAccess access;
  URL relay;
  OptionsManager::BuildUploadParentRelay(relay);
  access.relayBase = std::string(AsStringView(relay.UText()));
  access.proxyUser = OptionsManager::GetProxyUser();
  access.proxyPassword = OptionsManager::GetProxyPass();
  access.proxyDomain = OptionsManager::GetProxyDomain();
  access.proxyServer = OptionsManager::GetProxyServer();
  access.proxyPort = OptionsManager::GetProxyPort();
  access.encryptedProxyCredentials = OptionsManager::GetEncryptedProxyCredInUse();
  access.requireTls13 = OptionsManager::GetRequireTLS13();
  access.orderingMode = OptionsManager::GetIPFamilyPreferred();
  access.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  return access;
}

UploadManagerWorker::UploadManagerWorker(UIDataQueue& queue, FileLocation const& chunkFile,
                                         FileLocation const& bufferFolder, UploadManagerClock clock,
                                         ScannerManager* scanner)
    : m_log(queue), m_manager(std::make_unique<UploadManager>(m_log, true, chunkFile, bufferFolder, clock, scanner)) {
  ConfigureUploadManager(*m_manager);
  ClientInspectorStatusContext::uploadManager = m_manager.get();
}

UploadManagerWorker::~UploadManagerWorker() {
  if (ClientInspectorStatusContext::uploadManager == m_manager.get()) ClientInspectorStatusContext::uploadManager = nullptr;
}

void UploadManagerWorker::Apply(UploadRelayAccess const& access) {
  ConfigureUploadManager(*m_manager);
  m_manager->SetRelayBaseURL(UTF8Ref(access.relayBase));
  m_manager->SetAuthHandler(UTF8Ref(access.proxyUser), UTF8Ref(access.proxyPassword), UTF8Ref(access.proxyDomain),
                            UTF8Ref(access.proxyServer), access.proxyPort, access.encryptedProxyCredentials,
                            access.requireTls13, access.orderingMode);
  m_manager->SetClientAuthenticationCredentials(access.credentials);
}

void UploadManagerWorker::Resume() { m_running = m_manager->Resume(30); }

bool UploadManagerWorker::Step(bool registered, UploadRelayAccess const& access) {
  // The loop's triggers pause the manager itself when its relay, proxy, credentials or settings
  // may have changed: a paused manager is configured again before it resumes. One paused for a
  // pause window waits for the window's end.
  if (m_running && m_manager->IsPaused() && !m_resumeAfterPause) m_running = false;
  if (registered && !m_running) {
    Apply(access);
    Resume();
  }
  return m_running;
}

void UploadManagerWorker::BeginPause() {
  m_resumeAfterPause = m_running;
  if (!m_running) return;
  m_manager->Pause(30);
  m_running = false;
}

void UploadManagerWorker::EndPause(UploadRelayAccess const& access) {
  if (!m_resumeAfterPause) return;
  m_resumeAfterPause = false;
  Apply(access);
  Resume();
}

void ScannerWorkerStep(ScannerManager& scanner, bool changed) {
  if (changed) scanner.SetCPUBadgetParams(OptionsManager::The());
}
