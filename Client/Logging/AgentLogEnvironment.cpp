#include "Client/Logging/AgentLogEnvironment.h"

#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <sstream>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/OSVersionInfo.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Interfaces/NetworkInterfaces.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

TimeObject AgentLogEnvironment::Now() const { return NowLocalTime(); }

std::uint32_t AgentLogEnvironment::LogDays() const { return MacintoshPlatform::OptionsManager::GetLogDays(); }

std::uint32_t AgentLogEnvironment::LogMaxSize() const {
  return MacintoshPlatform::OptionsManager::GetLogMaxSize();
}

bool AgentLogEnvironment::TimestampsDetail() const {
  return MacintoshPlatform::OptionsManager::GetLogTimestampsDetail();
}

bool AgentLogEnvironment::IsClientRelayHttpOverTLS() const {
  return MacintoshPlatform::OptionsManager::IsClientRelayHttpOverTLS();
}

void AgentLogEnvironment::SetShutdownReason(UStringRef<UTF8> const& reason) {
  MacintoshPlatform::OptionsManager::SetShutdownReason(std::string(AsStringView(reason)));
}

FileLocation AgentLogEnvironment::LogLocation() const { return StoragePath::GetLogLocation(); }

void AgentLogEnvironment::DebugMessage(UStringRef<UTF8> const& text) {
  EMsg::DebugMessage(AsStringView(text));
}

std::string AgentLogEnvironment::RunningSystem() {
  utsname names{};
  std::optional<std::string> const version = OSVersionInfo::ProductVersion();
  if (uname(&names) != 0 || !version) return {};
  unsigned parts[3] = {0, 0, 0};
  std::istringstream numbers(*version);
  for (unsigned& part : parts) {
    if (!(numbers >> part)) break;
    if (numbers.peek() != '.') break;
    numbers.get();
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + " " +
         names.machine;
}

std::vector<std::string> AgentLogEnvironment::CurrentIPAddresses() {
  std::vector<std::string> addresses;
  IFAddrList const list;
  for (ifaddrs const* entry = list.Head(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    int const family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    IPAddressUnified address;
    if (!IPAddr(entry).TryGetAddress(address)) continue;
    IPAddressText const text = IPAddressToText(address);
    addresses.emplace_back(text.c_str(), text.size());
  }
  return addresses;
}

LogBannerFacts AgentLogEnvironment::BannerFacts() {
  LogBannerFacts facts;
  facts.version = m_buildVersion;
  facts.runningSystem = RunningSystem();
  facts.useCpuTime = MacintoshPlatform::OptionsManager::GetUseCpuTime();
  facts.entitlement = MacintoshPlatform::OptionsManager::GetEntitlement();
  facts.workIdle = MacintoshPlatform::OptionsManager::GetWorkIdle();
  facts.sleepIdle = MacintoshPlatform::OptionsManager::GetSleepIdle();
  try {
    facts.ipAddresses = CurrentIPAddresses();
  } catch (...) {
    // A machine whose interfaces cannot be listed still gets its banner.
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) facts.hostName = host;
  facts.computerId = static_cast<std::uint32_t>(MacintoshPlatform::OptionsManager::ComputerId());
  facts.executableLocation = AsStringView(StoragePath::GetExecutableLocation().GetDisplayPath().Ref());
  facts.icuVersion = GetICUVersion();
  facts.icuInitStatus = "Unknown";
  facts.localSet = {GetLocalEncodingName(), "", GetLocalEncodingName() != GetUTF8EncodingName()};
  try {
    facts.localForcedToUTF8 = MacintoshPlatform::ZLNClientSettingStore().GetBoolWithDefault(
        UTF8Ref("_ZLNClient_ClientEncoding_OverrideToUTF8"), false);
  } catch (...) {
  }
  facts.debugLogDetail = EMsg::GetLogDetail();
  facts.debugLogPath = EMsg::GetLogFilePath();
  return facts;
}
