#include "Client/Downloads/DownloadList/DownloadLimits.h"

#include "Client/Settings/Options/OptionValues.h"

std::uint64_t UnsizedDownloadLimit() {
  try {
    return std::uint64_t(MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_Download_UnsizedLimitMB))
           << 20;
  } catch (...) {
    return kDefaultUnsizedDownloadLimit;
  }
}
