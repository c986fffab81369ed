#include "Client/Downloads/DownloadList/DownloadConfiguration.h"

void DownloadConfiguration::SetMirrorUrl(std::string const& url, std::uint64_t actionId) {
  mirrorUrl = url;
  mirrorActionId = actionId;
  singleSource = true;
}

void DownloadConfiguration::SetRecoveryUrl(std::string const& url, std::uint64_t actionId) {
  recoveryUrl = url;
  recoveryActionId = actionId;
  singleSource = true;
}

void DownloadConfiguration::SetKintraConfiguration(std::string const& relayUrl, bool first, bool second, bool third,
                                                   bool fourth) {
  kintraRelayUrl = relayUrl;
  kintraSwitches[0] = first;
  kintraSwitches[1] = second;
  kintraSwitches[2] = third;
  kintraSwitches[3] = fourth;
}
