#include "Client/Daemon/ServiceLoop/Steps/NetworkRegistrationStep.h"

#include "Client/Reports/SkipForChildUI.h"

namespace {

constexpr std::uint32_t kRelaySelectorNotStarted = 0;
constexpr std::uint32_t kRelaySelectorFinished = 7;

// The communication settings may have changed the proxy: the handler and the workers that use
// it follow.
void FollowCommunicationSettings(NetworkRegistrationServices& services) {
  if (!services.RefreshCommunicationControls()) return;
  services.RebuildAuthenticationHandler();
  services.PauseUpload();
  services.RefreshQueryControls();
  services.PauseFastQuery();
}

// A resume reads them whatever changed, and the handler follows.
void ReadCommunicationSettings(NetworkRegistrationServices& services) {
  services.RefreshCommunicationControls();
  services.RebuildAuthenticationHandler();
}

bool PersistentConnectionInUse(NetworkRegistrationServices& services) {
  return services.PersistentConnectionSetting() || services.PersistentConnectionEnabled();
}

}  // namespace

SkipForChildUI& SkipRegistrationForChildUI() {
  static std::unique_ptr<SkipForChildUI> const skipper =
      std::make_unique<SkipForChildUI>("registration", kRegistrationSkipLimit, kRegistrationSkipMinutes);
  return *skipper;
}

void NetworkChangeStep(NetworkRegistrationState& state, NetworkRegistrationServices& services) {
  Instant const changed = services.IPChanged();
  if (changed == state.lastIPChange) {
    services.GetConnectedToZLNNetwork();
    return;
  }
  state.lastIPChange = changed;
  FollowCommunicationSettings(services);
  services.TriggerConnectionEvent();
  services.PauseHttpServer();
}

void PrepareUploadResume(NetworkRegistrationState& state, NetworkRegistrationServices& services) {
  ReadCommunicationSettings(services);
  state.uploadParentRelay = services.BuildUploadParentRelay();
}

void PrepareFastQueryResume(NetworkRegistrationState& state, NetworkRegistrationServices& services) {
  ReadCommunicationSettings(services);
  state.reportUrl = services.BuildReportUrl();
  state.baseRelayUrl = services.BaseRelayUrl();
}

bool RegistrationStep(NetworkRegistrationState& state, NetworkRegistrationServices& services,
                      SkipForChildUI& skipper) {
  bool needRelaySelect = false;
  bool delayForIPChange = false;
  std::uint32_t const selector = services.RelaySelectorState();
  if (selector == kRelaySelectorNotStarted || selector == kRelaySelectorFinished) {
    if (!services.NeedToRegister(needRelaySelect, delayForIPChange)) return true;
  }

  bool const wasRegistered = services.Registered();
  if (services.AccelerateForChildUI()) {
    if (wasRegistered && skipper.Skip()) {
      services.DelayReRegistration(kRegistrationSkipDelaySeconds);
      return true;
    }
  } else {
    skipper.Reset();
  }
  services.DelayReRegistration(0);

  std::string const connectedBefore = services.ConnectedAddress();
  if (wasRegistered) {
    state.rememberedRelay = services.SelectedRelay();
    state.rememberedControlServer = services.RelayControlServer();
  }
  FollowCommunicationSettings(services);
  if (PersistentConnectionInUse(services)) {
    services.SetPersistentConnectionEnabled(services.PersistentConnectionSetting());
  }

  if (!services.RegisterAgent(!needRelaySelect, delayForIPChange)) {
    services.SetStopRequest(kRegistrationFailureStopReason);
    return false;
  }

  bool registered = services.Registered();
  if (registered) {
    if (services.ConnectedAddress() != connectedBefore && !services.DirectSubnetDownloads()) {
      services.CancelOngoingDownloads(true);
    }
    if (services.DownloadResetOnRelaySwitch() && services.RelayControlServer() != state.rememberedControlServer) {
      services.CancelOngoingDownloads(false);
    }
  }
  if (PersistentConnectionInUse(services)) services.ConfigurePersistentConnection(registered);
  if (services.KintraEnabled() && registered) services.ReconfigurePeerCache();
  services.ReadComputerId();

  if (wasRegistered && !registered) {
    services.ClearAllowGather();
  } else if (!wasRegistered && services.AllowGather()) {
    services.SetGatherActionAndMailboxPending();
    if (!services.ViaLocalRelay()) services.PollForCommands();
    else services.SetGatherAllPending();
  }

  if (registered) {
    services.ClearIPResetCount();
    services.UpdateAllowedHashAlgorithms();
    RelayIdentity const selected = services.SelectedRelay();
    if (selected != state.rememberedRelay) {
      services.RescanHighPriorityActions();
      state.rememberedRelay = RelayIdentity{};
    }
    if (services.ProxyConfigChanged()) {
      services.RebuildAuthenticationHandler();
      services.PauseUpload();
      services.PauseFastQuery();
    }
  }
  if (services.AuthenticationConfigurationChanged()) {
    services.PauseUpload();
    services.PauseFastQuery();
  }

  registered = services.Registered();
  std::string const parentRelay = services.BuildUploadParentRelay();
  if (!registered) {
    if (services.UploadRunning()) services.PauseUpload();
  } else if (parentRelay != state.uploadParentRelay) {
    services.PauseUpload();
  }
  std::string const reportUrl = services.BuildReportUrl();
  std::string const baseRelayUrl = services.BaseRelayUrl();
  if (!registered) {
    if (services.FastQueryRunning()) services.PauseFastQuery();
  } else if (reportUrl != state.reportUrl || baseRelayUrl != state.baseRelayUrl || !services.FastEvalCompatible()) {
    services.PauseFastQuery();
  }
  services.PauseHttpServer();
  return true;
}
