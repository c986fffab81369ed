#include "Client/Actions/Records/ComputerName.h"

#include <optional>
#include <string>

#include "Inspectors/Mac/System/ComputerInspectors.h"

namespace MacintoshPlatform {

// The local code page is UTF-8 here, so the system's bytes are the UTF-8 text.
ComputerName::ComputerName() {
  if (std::optional<std::string> const name = ::ComputerName()) m_name = UTF8Ref(*name);
  if (std::optional<std::string> const host = ::HostName()) m_hostName = UTF8Ref(*host);
}

}  // namespace MacintoshPlatform
