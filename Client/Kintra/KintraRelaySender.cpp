#include "Client/Kintra/KintraRelaySender.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraMessage.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Core/StringFamily/UString.h"
#include "Files/DataReader.h"
#include "Files/FileStrings.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URLBuilder.h"

namespace {

void RemoveQuietly(FileLocation const& location) {
  std::string const path(AsStringView(location.Path()));
  ::unlink(path.c_str());
}

}  // namespace

KintraClientHTTPRequestSender::KintraClientHTTPRequestSender(KintraSenderEnvironment* environment,
                                                             KintraReceiver* receiver, std::string const& relayHost,
                                                             std::uint32_t relayPort, std::string const& fileTracker,
                                                             std::string const& siteTracker)
    : m_environment(environment), m_receiver(receiver) {
  initialize(relayHost, relayPort, fileTracker, siteTracker);
}

void KintraClientHTTPRequestSender::Bind(KintraSenderEnvironment* environment, KintraReceiver* receiver) {
  std::lock_guard const lock(m_lock);
  m_environment = environment;
  m_receiver = receiver;
}

void KintraClientHTTPRequestSender::initialize(std::string const& relayHost, std::uint32_t relayPort,
                                               std::string const& fileTracker, std::string const& siteTracker) {
  std::lock_guard const lock(m_lock);
  m_initialized = false;
  if (m_environment == nullptr) return;
  m_relayHost = relayHost;
  m_relayPort = relayPort;
  m_fileTracker = fileTracker;
  m_siteTracker = siteTracker;
  m_transport = m_environment->ReadTransportSettings();
  m_workFolder = m_environment->WorkFolder();
  m_sequence = 0;
  m_initialized = true;
}

std::uint64_t KintraClientHTTPRequestSender::NextSequence() {
  // Called under the lock: each exchange takes its own number.
  std::uint64_t next = m_sequence + 1;
  if (next == UINT64_MAX) next = 1;
  m_sequence = next;
  return next;
}

void KintraClientHTTPRequestSender::SendRequest(KintraMessagePayload const& payload) {
  std::unique_lock lock(m_lock);
  if (!m_initialized) {
    lock.unlock();
    KintraLog::LogDebugMessage("Kintra: Error: KintraClientHTTPRequestSender not initialized.");
    return;
  }
  KintraSenderEnvironment* const environment = m_environment;
  KintraReceiver* const receiver = m_receiver;
  std::string const relayHost = m_relayHost;
  std::uint32_t const relayPort = m_relayPort;
  std::string const fileTracker = m_fileTracker;
  std::string const siteTracker = m_siteTracker;
  KintraTransportSettings const transport = m_transport;
  FileLocation const workFolder = m_workFolder;
  std::uint64_t const number = NextSequence();
  lock.unlock();
  std::string const typeText = GetMessageTypeString(payload.messageType);
  std::string const sequence = std::to_string(number);
  bool const site = payload.payloadType == kKintraGatherSite;
  FileLocation const request(workFolder, UTF8Ref("kt_message_request_" + sequence));
  FileLocation const response(workFolder, UTF8Ref("kt_message_response_" + sequence));
  bool filesMade = false;
  try {
    AuthenticationHandler auth;
    transport.ApplyTo(auth);
    auth.Credentials() = transport.credentials;
    filesMade = true;
    WriteStringToFile(KintraRecordBytes(payload, site), request);
    std::string const path = "/" + (site ? siteTracker : fileTracker);
    URL const url = URLBuilder().Scheme("https").Host(UTF8Ref(relayHost)).Port(relayPort).Path(UTF8Ref(path)).Finish();
    KintraPostResult const result = environment->Post(url, request, response, auth);
    std::string const reason(AsStringView(result.status.TransportStatusCodeAsText()));
    if (result.httpStatus != 0 && result.httpStatus != 200) {
      KintraLog::LogDebugMessage("Kintra: Error: NOT OK HTTP response to " + typeText + " message sent to the relay " +
                                 relayHost + ". Status: <" + std::to_string(result.httpStatus) + "> - Reason: <" +
                                 reason + ">");
    } else if (result.status.GetSuccess()) {
      // Only a regular file of at most the answer limit is read.
      std::string const answerBytes = ReadRegularFileIntoRawString(response, kKintraMaxRelayAnswerBytes);
      KintraMessagePayload const answer = ReadKintraRecord(answerBytes, site);
      std::string const line = "Kintra: Successfully sent " + typeText + " message to the relay " + relayHost + ". ";
      if (receiver != nullptr) receiver->ReceivedMessage(line, answer);
    } else {
      KintraLog::LogDebugMessage("Kintra: Error: Transport error sending " + typeText + " message to the relay " +
                                 relayHost + ". Status: <" +
                                 std::to_string(static_cast<std::int32_t>(result.status.m_code)) + "> - Reason: <" +
                                 reason + ">");
    }
  } catch (std::exception const& e) {
    KintraLog::LogDebugMessage("Error: Exception caught sending " + typeText + " message to the relay " + relayHost +
                               ". Exception content: <" + e.what() + ">");
  } catch (...) {
    KintraLog::LogDebugMessage("Error: Unknown exception caught sending " + typeText + " message to the relay " +
                               relayHost + ".");
  }
  if (filesMade) {
    RemoveQuietly(request);
    RemoveQuietly(response);
  }
}

KintraPostResult PostKintraRecord(URL const& url, FileLocation const& request, FileLocation const& response,
                                  AuthenticationHandler& auth, bool (*stop)()) {
  PostHeaderHandler handler("application/octet-stream");
  handler.maximumBodyBytes = kKintraMaxRelayAnswerBytes;
  Download download(URLPath(url.Bytes()), request);
  unsigned long long byteCount = 0;
  KintraPostResult result;
  result.status = download.DoDownload(response, byteCount, false, handler, auth, nullptr, stop);
  result.httpStatus = handler.httpStatus;
  return result;
}
