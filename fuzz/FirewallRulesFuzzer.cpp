// The firewall's configuration: ufw rule files, a firewalld zone and the nftables ruleset as
// JSON. The first byte picks the reader. Every rule has an action text of the three known ones
// and names an application or a service, never both.

#include <cstddef>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "Inspectors/Mac/Network/Firewall.h"

namespace {

void CheckRules(Firewall const& firewall) {
  for (FirewallRule const& rule : firewall.rules) {
    fuzz::Check(rule.actionText == "spfirewall_allow_all" || rule.actionText == "spfirewall_block_all" ||
                    rule.actionText == "limit",
                "an unknown action text");
    fuzz::Check(rule.applicationName.empty() != rule.serviceName.empty(), "a rule naming both or neither");
  }
  fuzz::Check(!firewall.globalState.empty() && !firewall.stealth.empty(), "a state left empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (size == 0 || fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: CheckRules(FirewallStateRetriever::FromUfw(text, text, {std::string(text)})); break;
    case 1: CheckRules(FirewallStateRetriever::FromFirewalldZone(text)); break;
    default:
      if (auto const firewall = FirewallStateRetriever::FromNftRuleset(text)) CheckRules(*firewall);
  }
  return 0;
}
