#include "Inspectors/Portable/Client/ServerInspectors.h"

#include <algorithm>
#include <string>

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/HostSelectorInspectorContext.h"
#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Network/HostSelection/HostInfo.h"

char const* registration_server::TypeName() { return "registration server"; }
char const* current_relay::TypeName() { return "current relay"; }
char const* download_server::TypeName() { return "download server"; }
char const* root_server::TypeName() { return "root server"; }
char const* selected_server::TypeName() { return "selected server"; }

HostSelectorEntry const& selected_server::Entry() const {
  if (!m_entry) throw InspectorInternalError(__FILE__, __LINE__);
  return *m_entry;
}

bool IsZeroAddress(IPAddressUnified const& address) {
  ConstData const bytes = address.FamilyBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char byte) { return byte == 0; });
}

std::optional<IPAddressUnified> NumberedGatewayAddress(HostSelectorEntry const& entry, long long index) {
  if (index < 0) return std::nullopt;
  ConstArrayOf<IPAddressUnified> const inUse = entry.GatewayAddresses();
  if (static_cast<unsigned long long>(index) >= inUse.size()) return std::nullopt;
  IPAddressUnified const& address = inUse.begin()[index];
  if (IsZeroAddress(address)) return std::nullopt;
  return address;
}

void AccumulateComputerId(Fingerprinter& fingerprinter, std::uint64_t id) {
  unsigned char bytes[8];
  for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(id >> (8 * i));
  fingerprinter.Accumulate(ConstData(bytes, sizeof bytes));
}

namespace {

InspectorRegistrationData RegistrationData() {
  InspectorRegistrationData data;
  if (!CurrentInspectorContext<InspectorRegistrationContext>().GetRegistrationData(&data)) throw NoSuchObject();
  return data;
}

inspector_string ServerText(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
}

inspector_string NonEmpty(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return ServerText(text);
}

MacintoshPlatform::inspector_version VersionOf(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return MacintoshPlatform::AsVersion(ServerText(text));
}

moment TimeOf(Instant instant) {
  if (instant.Microseconds() == 0) throw NoSuchObject();
  return AsMoment(instant);
}

registration_server registration_server_of_world() { return registration_server(); }
current_relay current_relay_of_world() { return current_relay(); }
download_server download_server_of_world() { return download_server(); }
root_server root_server_of_world() { return root_server(); }

moment apparent_registration_server_time() { return TimeOf(RegistrationData().apparentServerTime); }
moment last_relay_select_time() { return TimeOf(RegistrationData().lastRelaySelectTime); }
moment now_of(registration_server const&) { return apparent_registration_server_time(); }
MacintoshPlatform::inspector_version registration_server_version_of(registration_server const&) {
  return VersionOf(RegistrationData().registrationServerVersion);
}
inspector_string registration_server_name_of(registration_server const&) {
  return NonEmpty(RegistrationData().registrationServerName);
}
MacintoshPlatform::inspector_version relay_version_of(current_relay const&) {
  return VersionOf(RegistrationData().relayVersion);
}
boolean relay_authenticating_of(current_relay const&) { return RegistrationData().relayAuthenticating; }
inspector_string download_server_name_of(download_server const&) {
  return NonEmpty(RegistrationData().downloadServerName);
}
inspector_string root_server_host_name_of(root_server const&) {
  std::string const name = RegistrationData().rootServerHostName;
  if (name.empty() || name.front() == '\0') throw NoSuchObject();
  return ServerText(name);
}
integer root_server_id_of(root_server const&) {
  return integer(static_cast<std::int64_t>(RegistrationData().rootServerId));
}

// A computer id beyond the greatest integer has no value rather than a wrapped one.
integer computer_id() { return integer_of(static_cast<unsigned long long>(RegistrationData().computerId)); }

void FingerprintComputerId(Fingerprinter& fingerprinter) {
  std::uint64_t id = 0;
  try {
    id = RegistrationData().computerId;
  } catch (...) {
    // A host without registration has no id to change.
  }
  AccumulateComputerId(fingerprinter, id);
}

GlobalDependencyDefinition const computerIdDependency("ComputerID", FingerprintComputerId);

void DependsOnComputerId(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, computerIdDependency.Block());
}

selected_server selected_server_of_world() {
  HostSelectorEntry const* const entry = CurrentInspectorContext<HostSelectorInspectorContext>().SelectedHost();
  if (!entry || entry->name.empty()) throw NoSuchObject();
  return selected_server(entry);
}

inspector_string selected_name_of(selected_server const& server) {
  auto const& name = server.Entry().name;
  return string_of(name.begin(), static_cast<unsigned>(name.SizeInBytes()));
}
ipv4or6_inspector_address selected_address_of(selected_server const& server) {
  return ipv4or6_inspector_address(server.Entry().address);
}
integer selected_port_of(selected_server const& server) { return integer(std::int64_t{server.Entry().port}); }
integer selected_priority_of(selected_server const& server) { return integer(std::int64_t{server.Entry().priority}); }
integer selected_weight_of(selected_server const& server) { return integer(std::int64_t{server.Entry().weight}); }
integer_range selected_distance_of(selected_server const& server) {
  HostSelectorEntry const& entry = server.Entry();
  // The hops known so far are the least the distance can be; the measured distance the most.
  return integer_range(integer(std::int64_t{entry.knownHops}), integer(std::int64_t{entry.distance}));
}
integer selected_competition_size_of(selected_server const& server) {
  return integer(std::int64_t{server.Entry().priorityGroupSize});
}
integer selected_competition_weight_of(selected_server const& server) {
  return integer(std::int64_t{server.Entry().priorityGroupWeight});
}

ipv4or6_inspector_address numbered_gateway_of(integer const& index, Of, selected_server const& server) {
  std::optional<IPAddressUnified> const address = NumberedGatewayAddress(server.Entry(), index.Value());
  if (!address) throw NoSuchObject();
  return ipv4or6_inspector_address(*address);
}

// Walks the gateways in use; the plain walk skips invalid and all-zero ones.
template <bool kEvery>
class gateway_iterator {
 public:
  ipv4or6_inspector_address First(Of, selected_server const& server) {
    m_at = 0;
    return Next(Of{}, server);
  }
  ipv4or6_inspector_address Next(Of, selected_server const& server) {
    ConstArrayOf<IPAddressUnified> const inUse = server.Entry().GatewayAddresses();
    while (m_at < inUse.size()) {
      IPAddressUnified const& address = inUse.begin()[m_at++];
      if (kEvery || (address.IsValid() && !IsZeroAddress(address))) return ipv4or6_inspector_address(address);
    }
    throw NoSuchObject();
  }

 private:
  std::size_t m_at = 0;
};

Type<registration_server, NotFingerprintable> const registrationServerType;
Type<current_relay, NotFingerprintable> const currentRelayType;
Type<download_server, NotFingerprintable> const downloadServerType;
Type<root_server, NotFingerprintable> const rootServerType;
Type<selected_server, NotFingerprintable> const selectedServerType;

GlobalProperty<registration_server> const registrationServer("registration server", "registration servers",
                                                             registration_server_of_world, nullptr);
GlobalProperty<moment> const apparentTime("apparent registration server time", "apparent registration server times",
                                          apparent_registration_server_time, nullptr);
GlobalProperty<moment> const lastRelaySelect("last relay select time", "last relay select times",
                                             last_relay_select_time, nullptr);
Property<registration_server, moment> const serverNow("now", "nows", now_of, nullptr);
Property<registration_server, MacintoshPlatform::inspector_version> const serverVersion(
    "version", "versions", registration_server_version_of, nullptr);
Property<registration_server, inspector_string> const serverName("name", "names", registration_server_name_of,
                                                                 nullptr);
GlobalProperty<current_relay> const currentRelay("current relay", "current relays", current_relay_of_world, nullptr);
Property<current_relay, MacintoshPlatform::inspector_version> const relayVersion("version", "versions",
                                                                                relay_version_of, nullptr);
Property<current_relay, boolean> const relayAuthenticating("authenticating", "authenticatings",
                                                           relay_authenticating_of, nullptr);
GlobalProperty<download_server> const downloadServer("download server", "download servers", download_server_of_world,
                                                     nullptr);
Property<download_server, inspector_string> const downloadServerName("name", "names", download_server_name_of, nullptr);
GlobalProperty<root_server> const rootServer("root server", "root servers", root_server_of_world, nullptr);
Property<root_server, inspector_string> const rootHostName("host name", "host names", root_server_host_name_of,
                                                           nullptr);
Property<root_server, integer> const rootId("id", "ids", root_server_id_of, nullptr);
GlobalProperty<integer> const computerId("computer id", "computer ids", computer_id, DependsOnComputerId);
GlobalProperty<selected_server> const selectedServer("selected server", "selected servers", selected_server_of_world,
                                                     nullptr);
Property<selected_server, inspector_string> const selectedName("name", "names", selected_name_of, nullptr);
Property<selected_server, ipv4or6_inspector_address> const selectedAddress("ip address", "ip addresses",
                                                                           selected_address_of, nullptr);
Property<selected_server, integer> const selectedPort("port number", "port numbers", selected_port_of, nullptr);
Property<selected_server, integer> const selectedPriority("priority", "priorities", selected_priority_of, nullptr);
Property<selected_server, integer> const selectedWeight("weight", "weights", selected_weight_of, nullptr);
Property<selected_server, integer_range> const selectedDistance("distance", "distances", selected_distance_of,
                                                                nullptr);
Property<selected_server, integer> const competitionSize("competition size", "competition sizes",
                                                         selected_competition_size_of, nullptr);
Property<selected_server, integer> const competitionWeight("competition weight", "competition weights",
                                                           selected_competition_weight_of, nullptr);
PropertyByIndexOfObject<ipv4or6_inspector_address, integer, selected_server> const numberedGateway(
    "gateway address", "gateway addresses", numbered_gateway_of, nullptr);
IteratedPropertyOfObject<gateway_iterator<false>, ipv4or6_inspector_address, selected_server> const gateways(
    "gateway address", "gateway addresses", &gateway_iterator<false>::First, &gateway_iterator<false>::Next, nullptr);
IteratedPropertyOfObject<gateway_iterator<true>, ipv4or6_inspector_address, selected_server> const fullGateways(
    "full gateway address", "full gateway addresses", &gateway_iterator<true>::First, &gateway_iterator<true>::Next,
    nullptr);

}  // namespace
