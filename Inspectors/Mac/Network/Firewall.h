#pragma once
// The inbound firewall's state in the texts the firewall inspectors read: a global state, a
// stealth setting and the admitted or blocked applications and services. Read from the ufw files
// under the system root when ufw is switched on, else from firewalld's default zone, else from
// the nftables ruleset that the nft tool prints, else from the files of a switched-off ufw;
// where none of them is found there is no firewall value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FirewallRule {
 public:
  FirewallRule() = default;
  FirewallRule(std::string action, std::string application, std::string service)
      : actionText(std::move(action)), applicationName(std::move(application)), serviceName(std::move(service)) {}
  std::string actionText;
  std::string applicationName;
  std::string serviceName;
  static char const* TypeName();
};

class Firewall {
 public:
  std::string globalState;
  std::string stealth;
  bool failed = false;
  std::vector<FirewallRule> rules;
  static char const* TypeName();
};

namespace FirewallStateRetriever {
// The firewall of the machine, or nullopt when no firewall configuration is found.
std::optional<Firewall> GetFirewall();
// From the ufw files' texts: ufw.conf, /etc/default/ufw and the rule files in order.
Firewall FromUfw(std::string_view conf, std::string_view defaults, std::vector<std::string> const& ruleFiles);
// From a firewalld zone file: its target, its services (application rules) and ports.
Firewall FromFirewalldZone(std::string_view zoneXml);
// From `nft -j list ruleset`: the input base chains' policies and their rules' verdicts;
// nullopt when the text is not such a ruleset or has no input base chain.
std::optional<Firewall> FromNftRuleset(std::string_view json);
}  // namespace FirewallStateRetriever

// Rule and settings files longer than this are not read.
inline constexpr std::size_t kMaxFirewallFile = 1u << 20;
