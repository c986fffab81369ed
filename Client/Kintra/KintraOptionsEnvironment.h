#pragma once
// What peer sharing reads of the agent's options, as the options manager holds them: the
// "_ZLNClient_Kintra_" settings with the computer id, listen port, family preference, selected
// relay and mirror gather URL, and the proxy and transport settings of the relay requests. The
// environment below takes the client log and the clock from the agent too; what other managers
// answer (server-side services, the relay's statistics support, the masthead's deployment id, the
// peer cache folder, the cache report, the CPU budget's sleep) is left to the start-up wiring.

#include "Client/Kintra/KintraPorts.h"

KintraOptionValues ReadKintraOptions();
// Without the client credentials, which the client authentication adds.
KintraTransportSettings ReadKintraTransportOptions();

class KintraOptionsEnvironment : public KintraEnvironment {
 public:
  bool RefreshPeerControls() override;
  KintraOptionValues ReadSettings() override { return ReadKintraOptions(); }
  void WriteClientLog(std::string const& text) override;
  TimeMark Now() override { return TimeMark::Now(); }
};
