/*
 * Copies the agent's option values into plain structs for peer sharing, and forwards control
 * refreshes and log lines to the options manager and the client log. Each read builds a fresh
 * snapshot, so a caller sees a changed option only by reading again.
 */
#include "Client/Kintra/KintraOptionsEnvironment.h"

#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"

using Options = MacintoshPlatform::OptionsManager;

KintraOptionValues ReadKintraOptions() {
  KintraOptionValues values;
  values.enabled = Options::GetKintraEnabled();
  values.passive = Options::GetKintraIsPassive();
  values.useBroadcast = Options::GetKintraUseBroadcast();
  values.disableMulticast = Options::GetKintraDisableMulticast();
  values.gatherEnabled = Options::GetKintraGatherEnabled();
  values.statisticsEnabled = Options::GetKintraStatisticsEnabled();
  values.useNoSpaceDownload = Options::GetKintraUseNoSpaceDownload();
  values.priority = Options::GetKintraPriority();
  values.multicastIntervalMilliseconds = Options::GetKintraMulticastIntervalMillis();
  values.responseTimeoutSeconds = Options::GetKintraResponseTimeout();
  values.waitingRemoteTimeoutSeconds = Options::GetKintraWaitingRemote();
  values.sendDownloadTimeoutSeconds = Options::GetKintraDownloadTimeout();
  values.maxLogSize = Options::GetKintraMaxLogSize();
  values.debugOutPath = FileLocation(Options::GetKintraDebugOutPath());
  values.excludedSubnetList = Options::GetKintraExcludedSubnetList();
  values.downloadRetryLimit = Options::GetDownloadRetryLimit();
  values.computerId = Options::ComputerId();
  values.listenPort = Options::ListenPort();
  values.ipFamilyPreference = Options::GetIPFamilyPreferred();
  // This getter fills its argument instead of returning a value. The string starts out empty,
  // which stands for no selected relay.
  Options::GetRelaySelectAddrPort(values.relayAddrPort);
  values.mirrorGatherUrl = Options::MirrorGatherUrl();
  return values;
}

KintraTransportSettings ReadKintraTransportOptions() {
  KintraTransportSettings settings;
  // The cast picks out the base part of the settings, so the assignment fills the proxy and
  // transport fields and leaves credentials as default-constructed.
  static_cast<RelayTransportSettings&>(settings) = RelayTransportSettings::FromOptions();
  return settings;
}

bool KintraOptionsEnvironment::RefreshPeerControls() { return Options::RefreshPeerControls(); }

// Main thread only; lines from other threads travel as KintraLogItem through KintraLogQueue.
void KintraOptionsEnvironment::WriteClientLog(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }
