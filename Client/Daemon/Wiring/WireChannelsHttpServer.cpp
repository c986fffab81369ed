// The agent's HTTP-server manager: its making at start-up, the service loop's view of it and what
// its configuration reads of the agent.

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/HttpServer/ClientHttpServerManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

using MacintoshPlatform::OptionsManager;

namespace {

// The local-service questions, evaluated in the agent's inspector context. A question asked
// before that context exists fails, which counts as the service absent.
class AgentLocalServices final : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    InspectorContext const* const context = GetAgentInspectorContext();
    if (context == nullptr) throw std::runtime_error("The agent's inspector context does not exist yet.");
    return ContextLocalServiceEvaluation(*context).EvaluateRelevanceAsString(relevance);
  }
};

// The service loop's HTTP-server port over the manager the service function made; before it is
// made the server counts as paused with nothing to start.
class HttpServerWorkerOfTheAgent final : public HttpServerWorkerPort {
 public:
  void Bind(AgentWiringObjects& objects) { m_objects = &objects; }

  bool IsPaused() override { return Server() == nullptr || Server()->IsPaused(); }
  bool Pause(unsigned seconds) override { return Server() != nullptr && Server()->Pause(seconds); }
  bool Resume(unsigned seconds) override { return Server() != nullptr && Server()->Resume(seconds); }
  void SetMastheadLocation(FileLocation const& masthead) override {
    if (Server() != nullptr) Server()->SetMastheadLocation(masthead);
  }
  void RefreshHttpServerConfiguration() override {
    if (Server() != nullptr) Server()->RefreshHttpServerConfiguration(OptionsManager::The());
  }
  bool ShouldStartHttpServer() override { return Server() != nullptr && Server()->ShouldStartHttpServer(); }

 private:
  ClientHttpServerManager* Server() const { return m_objects != nullptr ? m_objects->httpServer : nullptr; }

  AgentWiringObjects* m_objects = nullptr;
};

class HttpServerConfigurationOfTheAgent final : public HttpServerConfigurationSource {
 public:
  bool KintraEnabled() override { return OptionsManager::GetKintraEnabled(); }
  // Nothing at the place is the usual case: no scanner is installed. A file counts as much as a
  // folder.
  bool ScannerLocationExists() override {
    std::string const path(AsStringView(OptionsManager::ScannerLocation().Path()));
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
  }
  void ConfigureScanner() override {
    ScannerManager::The().Configure(OptionsManager::The(), RegistrationManager::The(),
                                    ClientAuthentication::HaveAuthenticationCertificate(),
                                    ClientAuthentication::GetClientAuthenticationCredentials());
  }
  void RefreshHttpServerControls() override { OptionsManager::RefreshHttpServerControls(); }
  FileLocation ActionMasthead() override { return MacintoshPlatform::ActionMasthead(); }
};

}  // namespace

ClientHttpServerManager* StartAgentHttpServerManager(AgentWiringObjects& objects) {
  AgentLocalServices evaluation;
  bool rootServer = false;
  bool relay = false;
  bool hub = false;
  HaveLocalServices(evaluation, rootServer, relay, hub);
  ClientHttpServerManager& manager =
      ClientHttpServerManager::Init(OptionsManager::The(), rootServer || relay || hub, true);
  objects.httpServer = &manager;
  return &manager;
}

HttpServerWorkerPort& AgentHttpServerWorker(AgentWiringObjects& objects) {
  static HttpServerWorkerOfTheAgent worker;
  worker.Bind(objects);
  return worker;
}

HttpServerConfigurationSource& AgentHttpServerConfiguration(AgentWiringObjects&) {
  static HttpServerConfigurationOfTheAgent source;
  return source;
}
