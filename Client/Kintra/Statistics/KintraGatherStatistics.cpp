#include "Client/Kintra/Statistics/KintraGatherStatistics.h"

#include <limits>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Network/Address/IPAddressText.h"

KintraSettings KintraGatherStatistics::Configuration() {
  KintraSettings settings;
  settings.enabled = m_configuration.enabled;
  settings.gatherEnabled = m_configuration.gatherEnabled;
  settings.statisticsEnabled = m_configuration.statisticsEnabled;
  settings.relayHostName = m_configuration.relayHost;
  KintraConfiguration::InterfaceChoice const choice = m_configuration.Interface();
  if (!choice.subnet.IsNull()) settings.subnet = std::string(IPSubnetToText(*choice.subnet).Content().AsStringView());
  return settings;
}

void KintraGatherStatistics::AddKintraGatherInfo(KintraGatherRecord const& record) {
  KintraInfoCollectorManager& manager = m_manager != nullptr ? *m_manager : KintraInfoCollectorManager::The();
  // Site versions are signed in the table; one beyond its range is stored as the largest.
  std::int32_t const version = record.siteVersion > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                                   ? std::numeric_limits<std::int32_t>::max()
                                   : static_cast<std::int32_t>(record.siteVersion);
  manager.AddKintraGatherInfo(record.siteName, version, record.file, record.fileSize, record.fileSource,
                              record.fileSourceId, record.myRelay, record.subnet);
}
