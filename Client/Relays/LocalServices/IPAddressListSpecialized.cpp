#include "Client/Relays/LocalServices/IPAddressListSpecialized.h"

#include <net/if.h>

#include <algorithm>
#include <optional>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Ascii/Ascii.h"
#include "Network/Interfaces/NetworkInterfaces.h"

namespace {

bool AllZero(IPAddressUnified const& address) {
  IPAddressUnified::Bytes const& bytes = address.AddressBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The stored list as the walk compares it: a position that advances while the machine's
// addresses match the stored ones, and from the first mismatch on the rest appended anew.
class ListMerge {
 public:
  explicit ListMerge(std::vector<IPAddressUnified>& addresses) : m_addresses(addresses) {}

  void Take(IPAddressUnified const& address) {
    if (m_position && *m_position < m_addresses.size() && m_addresses[*m_position] == address) {
      ++*m_position;
      return;
    }
    if (m_position) m_addresses.resize(*m_position);
    m_addresses.push_back(address);
    m_position.reset();
    m_changed = true;
  }

  // The walk ended: stored entries beyond the last compared position belong to addresses that
  // went away.
  bool Finish() {
    if (m_position && *m_position < m_addresses.size()) {
      m_addresses.resize(*m_position);
      m_changed = true;
    }
    return m_changed;
  }

 private:
  std::vector<IPAddressUnified>& m_addresses;
  std::optional<std::size_t> m_position{0};
  bool m_changed = false;
};

}  // namespace

IPAddressListSpecialized::IPAddressListSpecialized(bool updateNow, bool includeLoopback, bool includeBroadcast,
                                                   Snapshot snapshot)
    : m_snapshot(std::move(snapshot)), m_includeLoopback(includeLoopback), m_includeBroadcast(includeBroadcast) {
  if (!m_snapshot) m_snapshot = [] { return std::make_unique<IFAddrList>(); };
  if (updateNow) UpdateIPList();
}

bool IPAddressListSpecialized::UpdateIPList() {
  std::string const mode = MacintoshPlatform::GetOptionValueString(StringOptionId::ZLNClient_Comm_IPCommunicationsMode);
  // An empty mode is not "OnlyIpv4" either.
  if (!Ascii::EqualIgnoringCase(ConstData(std::string_view(mode)), ConstData(std::string_view("OnlyIpv4"))))
    EMsg::DebugMessage("UpdateIPList is including IPV6");
  try {
    m_changed = Walk();
  } catch (...) {
    ++m_failures;
    m_changed = m_valid;
    m_addresses.clear();
    m_valid = false;
    return false;
  }
  m_failures = 0;
  m_valid = true;
  return m_changed;
}

bool IPAddressListSpecialized::Walk() {
  std::unique_ptr<IFAddrList> const list = m_snapshot();
  // A failed walk before empties the list, so that whatever this one finds is a change.
  ListMerge merge(m_addresses);
  for (IPAddr entry = list->GetFirstIPAddrWithParam(IPv4AndIPv6); !entry.IsNull(); entry = entry.Next()) {
    unsigned const flags = entry.Addr().Entry()->ifa_flags;
    IPAddressUnified address;
    if ((flags & IFF_UP) == 0 || !entry.TryGetAddress(address)) continue;
    if ((flags & IFF_LOOPBACK) != 0 && !m_includeLoopback) continue;
    if (AllZero(address)) continue;
    merge.Take(address);
    IPAddressUnified broadcast;
    if (m_includeBroadcast && entry.TryGetBroadcast(broadcast)) merge.Take(broadcast);
  }
  return merge.Finish();
}

bool IPAddressListSpecialized::Contains(IPAddressUnified const& address) const {
  return std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end();
}
