// The control manager's configuration of the command listener after each registration outcome.
#include <memory>
#include <string>

#include "Client/Daemon/CommandListener/ListenConfig.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/Ports/WakeOnLanAdapterTextPort.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Network/HostSelection/HostInfo.h"

using MacintoshPlatform::OptionsManager;

namespace {

// The adapter text comes from the relay: no more of it goes into a log line.
constexpr std::size_t kLoggedAdapterText = 256;

void ClientLog(std::string const& line) { Log::MakeEntry(UTF8Ref(line)); }

std::array<std::uint8_t, 8> Password(std::string const& text) {
  std::array<std::uint8_t, 8> password{};
  for (std::size_t i = 0; i < password.size() && i < text.size(); ++i) password[i] = static_cast<std::uint8_t>(text[i]);
  return password;
}

}  // namespace

std::vector<IPAddressUnified> ControlManager::SelectedRelayAddresses() const {
  std::vector<IPAddressUnified> addresses;
  if (!m_unregistered && m_services.relaySelection != nullptr) {
    IPAddressUnified const relay = m_services.relaySelection->SelectedHostSelectorEntry().address;
    if (relay.IsValid()) addresses.push_back(relay);
  }
  return addresses;
}

void ControlManager::TellListenerTheRelay() {
  if (m_services.ioManager == nullptr) return;
  auto configuration = std::make_unique<UIListenConfigData>();
  configuration->relayOnly = true;
  configuration->forwarding.relayAddresses = SelectedRelayAddresses();
  m_services.ioManager->WriteToIOMan(std::move(configuration));
}

void ControlManager::ListenForCommands() {
  m_haveCommand.store(false, std::memory_order_release);
  auto configuration = std::make_unique<UIListenConfigData>();
  configuration->listeningEnabled = OptionsManager::ListenEnable();
  std::uint16_t const port = OptionsManager::ListenPort();
  configuration->port = port == 65535 ? kDefaultListenPort : port;
  configuration->familyPreference = OptionsManager::GetIPFamilyPreferred();
  MacintoshPlatform::GetSettingValueNumeric("_ZLNClient_Listener_NonRelayCommandsPerMinute",
                                            configuration->nonRelayCommandsPerMinute, 1, kMaxNonRelayCommandsPerMinute,
                                            kDefaultNonRelayCommandsPerMinute);
  if (!configuration->listeningEnabled) ClientLog("Configuring listener disabled");
  ClientWOLForwardingParameters& forwarding = configuration->forwarding;
  if (!OptionsManager::GetWolForwardingEnabled()) {
    ClientLog("Configuring listener without wake-on-lan");
  } else {
    std::string const text = OptionsManager::GetWOLNetInfo();
    std::string const logged = text.substr(0, kLoggedAdapterText);
    try {
      WakeOnLANAdapterInfo const info = AdapterText().TextToWakeOnLANAdapterInfo(UTF8Ref(text));
      forwarding.forwardingEnabled = true;
      forwarding.adapterAddress = info.address;
      forwarding.subnetAddress = info.subnet.Address();
      forwarding.subnetMask = info.subnet.Mask();
      ClientLog("Configuring listener as wake-on-lan forwarder(AdapterInfo=" + logged + ").");
    } catch (...) {
      forwarding.forwardingEnabled = false;
      ClientLog("Configuring listener failed to initialize as wake-on-lan forwarder(AdapterInfo=" + logged + ").");
    }
    forwarding.debugLogging = OptionsManager::GetWolDebugLogging() && EMsg::GetUDPMessagesEnabled();
    forwarding.password = Password(OptionsManager::GetWolForwardingPassword());
    forwarding.packetsPerSecond = OptionsManager::GetWolForwardingRate();
  }
  // Only the relay this agent registered with may ask it to wake machines.
  forwarding.relayAddresses = SelectedRelayAddresses();
  if (m_services.peerListening != nullptr)
    m_services.peerListening->SetListening(configuration->listeningEnabled && !m_unregistered);
  if (m_services.ioManager != nullptr) m_services.ioManager->WriteToIOMan(std::move(configuration));
}
