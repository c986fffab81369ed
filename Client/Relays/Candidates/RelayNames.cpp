#include "Client/Relays/Candidates/RelayNames.h"

#include <string_view>

#include "Core/StringFamily/UString.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"

namespace {

std::string Text(ConstData bytes) { return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.size()); }

// The host of the URL, without brackets; empty when it has none.
std::string HostOf(URLInfo const& deployment) {
  if (!deployment.HasAuthority()) return {};
  return std::string(AsStringView(deployment.UnbracketedHost()));
}

bool ParsesAsAddress(std::string const& host, IPAddressUnified& address) {
  if (host.empty()) return false;
  address = TryTextToIPAddress(ConstData(std::string_view(host)));
  return address.IsValid();
}

}  // namespace

void ComputeDomainName(URLInfo const& deployment, std::string& domain) {
  domain.clear();
  std::string const host = HostOf(deployment);
  IPAddressUnified address;
  if (host.empty() || ParsesAsAddress(host, address)) return;
  std::size_t const dot = host.find('.');
  if (dot != std::string::npos && dot + 1 < host.size()) domain = host.substr(dot + 1);
}

void ComputeMastheadName(URLInfo const& deployment, std::string& masthead) {
  masthead.clear();
  std::string const host = HostOf(deployment);
  if (host.empty()) return;
  IPAddressUnified address;
  if (ParsesAsAddress(host, address)) {
    masthead = "ZLN" + MakeInventedNameFromAddress(address);
    return;
  }
  masthead = host.substr(0, host.find('.'));
}

std::string MakeInventedNameFromAddress(IPAddressUnified const& address) {
  if (address.IsIPv4()) return Text(IPAddressToText(address, false, Compressed, '_'));
  return Text(IPAddressToText(address, false, LeadingZeros, '_', true, '*'));
}

std::string MakeAddressPortString(IPAddressUnified const& address, std::uint32_t port) {
  std::string const text = Text(IPAddressToText(address));
  if (address.IsIPv6()) return "[" + text + "]:" + std::to_string(port);
  return text + ":" + std::to_string(port);
}

void RelayLogicalName(HostSelectorEntry const& entry, std::string& name) {
  std::string const invented = MakeInventedNameFromAddress(entry.address);
  std::string_view const full = AsStringView(entry.name.Ref());
  std::size_t const dot = full.find('.');
  std::string_view const firstLabel = dot == std::string_view::npos ? std::string_view() : full.substr(0, dot);
  if (firstLabel == invented) {
    name = MakeAddressPortString(entry.address, entry.port);
    return;
  }
  name.clear();
  if (!full.empty() && full.back() == '.') name = std::string(full.substr(0, full.size() - 1));
  if (entry.port != 0) name += ":" + std::to_string(entry.port);
}

bool IsLoopbackAddress(IPAddressUnified const& address) {
  ConstData const bytes = address.FamilyBytes();
  if (address.IsIPv4()) return bytes.size() == 4 && bytes.begin()[0] == 127;
  if (!address.IsIPv6() || bytes.size() != 16) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (bytes.begin()[i] != 0) return false;
  }
  return bytes.begin()[15] == 1;
}
