/*
 * Works out the machine's firewall state from ufw's files, firewalld's default zone or the
 * nftables ruleset. GetFirewall picks the source, and a converter for each kind turns its text
 * into the same form of rules. The converters collect rules without duplicates, note whether
 * something is admitted and end with SetState, which derives the overall state from the policy and
 * the collected rules and so has to come last. Policies are compared in the words DROP, REJECT and
 * ACCEPT, whatever the source calls them.
 */
#include "Inspectors/Mac/Network/Firewall.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Files/SystemRoot.h"
#include "Formats/JSON/JSONParser.h"
#include "Processes/ToolRunner/ToolRunner.h"

char const* Firewall::TypeName() { return "firewall"; }
char const* FirewallRule::TypeName() { return "firewall rule"; }

namespace {

// The whole file, or nullopt when it is missing, unreadable or longer than the cap.
std::optional<std::string> ReadCapped(std::string const& absolutePath) {
  // A symbolic link as the last part of the path is refused, and the file then counts as missing.
  int const fd = ::open(SystemRoot::ResolveMachine(absolutePath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    ssize_t const got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again; other errors discard what was read, so half a
    // file is never taken for the whole.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxFirewallFile) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value of KEY=value (quotes dropped) in a shell-style settings file; the last one counts.
std::string SettingOf(std::string_view text, std::string_view key) {
  std::string value;
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The "=" must follow the key at once, so neither a longer key nor a commented line matches.
    // The length test comes first because it keeps line[key.size()] in range.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    std::string_view v = Trim(line.substr(key.size() + 1));
    // Quotes go only as a matching pair; the length test keeps a lone quote from being taken for
    // both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    value = std::string(v);
  }
  return value;
}

// The words are views into the line and live no longer than its text. Runs of spaces give no empty
// words, which keeps the positions FromUfw relies on.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t const start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Profile names are stored with their spaces and other specials as %XX.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: "My%20App" gives "My App", while a "%" without two hex digits
    // after it is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int const high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

char const* ActionText(std::string_view action) {
  // "allow_log" and the like carry a logging choice after the action.
  action = action.substr(0, action.find('_'));
  if (action == "allow") return "spfirewall_allow_all";
  if (action == "deny" || action == "reject") return "spfirewall_block_all";
  if (action == "limit") return "limit";
  return nullptr;
}

}  // namespace

namespace {

// The state texts from the default policy of inbound traffic and whether any rule admits.
void SetState(Firewall& firewall, bool enabled, std::string const& policy, bool allows) {
  bool const closed = policy == "DROP" || policy == "REJECT";
  // Switched off, or open with no rules, counts as allowing all; closed with nothing admitted
  // blocks all; the rest limits. So ACCEPT with one blocking rule gives limit_connections, as does
  // DROP with one allowing rule. An empty policy counts as open.
  if (!enabled || (!closed && firewall.rules.empty())) firewall.globalState = "spfirewall_globalstate_allow_all";
  else if (closed && !allows) firewall.globalState = "spfirewall_globalstate_block_all";
  else firewall.globalState = "spfirewall_globalstate_limit_connections";
  // DROP discards silently, whereas REJECT answers the sender and so reveals the machine.
  firewall.stealth = policy == "DROP" ? "Yes" : "No";
}

void AddRule(Firewall& firewall, FirewallRule rule) {
  // The same rule may come once per address family.
  for (FirewallRule const& seen : firewall.rules)
    if (seen.actionText == rule.actionText && seen.applicationName == rule.applicationName &&
        seen.serviceName == rule.serviceName)
      return;
  firewall.rules.push_back(std::move(rule));
}

// The value of `name="..."` within one XML tag's text.
std::string XmlAttribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  // The name may also turn up inside another word or as the tag's own name, so a hit counts only
  // after white space and before "=" and a quote. In `port protocol="tcp" port="80"` the hit at 0
  // is passed over and the next one gives 80.
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    bool const starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
    std::size_t const equals = at + name.size();
    if (starts && equals + 1 < tag.size() && tag[equals] == '=' && (tag[equals + 1] == '"' || tag[equals + 1] == '\'')) {
      std::size_t const end = tag.find(tag[equals + 1], equals + 2);
      if (end == std::string_view::npos) return std::string();
      return std::string(tag.substr(equals + 2, end - equals - 2));
    }
    at = equals;
  }
  return std::string();
}

}  // namespace

Firewall FirewallStateRetriever::FromFirewalldZone(std::string_view zoneXml) {
  Firewall firewall;
  std::string policy = "REJECT";  // a zone's default target rejects what it does not admit
  std::size_t at = 0;
  while ((at = zoneXml.find('<', at)) != std::string_view::npos) {
    std::size_t const end = zoneXml.find('>', at);
    if (end == std::string_view::npos) break;
    std::string_view const tag = zoneXml.substr(at + 1, end - at - 1);
    at = end + 1;
    // The name must end at a delimiter, so "service" does not match a longer tag name. Closing
    // tags begin with "/" and match nothing.
    auto const named = [&](std::string_view name) {
      return tag.substr(0, name.size()) == name && tag.size() > name.size() &&
             (tag[name.size()] == ' ' || tag[name.size()] == '/' || tag[name.size()] == '\t' || tag[name.size()] == '\n');
    };
    if (named("zone")) {
      std::string const target = XmlAttribute(tag, "target");
      if (target == "DROP" || target == "ACCEPT") policy = target;
    } else if (named("service")) {
      std::string name = XmlAttribute(tag, "name");
      if (!name.empty()) AddRule(firewall, FirewallRule("spfirewall_allow_all", std::move(name), ""));
    } else if (named("port")) {
      std::string const port = XmlAttribute(tag, "port"), protocol = XmlAttribute(tag, "protocol");
      if (!port.empty())
        AddRule(firewall, FirewallRule("spfirewall_allow_all", "", protocol.empty() ? port : port + "/" + protocol));
    }
  }
  // Each rule added above admits something, so having rules is the same as allowing.
  SetState(firewall, true, policy, !firewall.rules.empty());
  return firewall;
}

namespace {

// These lookups take null and give back null, empty text or no number, so a chain of them can run
// through absent keys or values of another type without tests in between.
JSONObject const* ObjectOf(JSONValue const* value) { return dynamic_cast<JSONObject const*>(value); }
JSONObject const* ObjectAt(JSONObject const* object, char const* key) {
  return object ? ObjectOf(object->Find(UTF8Ref(key)).get()) : nullptr;
}
std::string TextAt(JSONObject const* object, char const* key) {
  if (!object) return std::string();
  auto const* text = dynamic_cast<JSONString const*>(object->Find(UTF8Ref(key)).get());
  return text ? std::string(AsStringView(text->Text())) : std::string();
}
std::optional<long long> NumberAt(JSONObject const* object, char const* key) {
  if (!object) return std::nullopt;
  JSONValue const* value = object->Find(UTF8Ref(key)).get();
  if (auto const* number = dynamic_cast<JSONInteger const*>(value)) return number->Value();
  if (auto const* number = dynamic_cast<JSONUnsignedInteger const*>(value))
    return static_cast<long long>(number->Value());
  return std::nullopt;
}

}  // namespace

std::optional<Firewall> FirewallStateRetriever::FromNftRuleset(std::string_view json) {
  // The tree owns the values that the raw pointers below refer to, so it has to live to the end of
  // the method.
  SharingPtr<JSONValue> tree;
  try {
    tree = ParseJSONToTree(UTF8Ref(json));
  } catch (DebuggableException const&) {
    return std::nullopt;
  }
  JSONObject const* top = ObjectOf(tree.get());
  auto const* ruleset = top ? dynamic_cast<JSONArray const*>(top->Find(UTF8Ref("nftables")).get()) : nullptr;
  if (ruleset == nullptr) return std::nullopt;
  // The input base chains by family, table and name, with their policies.
  std::vector<std::string> inputChains;
  std::string policy;
  // Chains are gathered in a pass of their own, because a rule only names its chain, and the
  // chain's hook decides whether the rule matters.
  for (auto const& element : ruleset->Elements()) {
    JSONObject const* chain = ObjectAt(ObjectOf(element.get()), "chain");
    if (TextAt(chain, "hook") != "input" || TextAt(chain, "type") != "filter") continue;
    inputChains.push_back(TextAt(chain, "family") + " " + TextAt(chain, "table") + " " + TextAt(chain, "name"));
    // A drop from one chain stays whatever the order: ACCEPT is set only while the policy is still
    // empty.
    std::string const chainPolicy = TextAt(chain, "policy");
    // The strictest policy of the input chains decides.
    if (chainPolicy == "drop") policy = "DROP";
    else if (policy.empty()) policy = "ACCEPT";
  }
  // Without a filter chain on input there is nothing to report, and GetFirewall can fall back on a
  // switched-off ufw.
  if (inputChains.empty()) return std::nullopt;
  Firewall firewall;
  bool allows = false;
  for (auto const& element : ruleset->Elements()) {
    JSONObject const* rule = ObjectAt(ObjectOf(element.get()), "rule");
    if (!rule) continue;
    std::string const chain = TextAt(rule, "family") + " " + TextAt(rule, "table") + " " + TextAt(rule, "chain");
    // The key is built as above, such as "inet filter input", so equal chain names in different
    // tables stay apart.
    if (std::find(inputChains.begin(), inputChains.end(), chain) == inputChains.end()) continue;
    auto const* expressions = dynamic_cast<JSONArray const*>(rule->Find(UTF8Ref("expr")).get());
    if (!expressions) continue;
    std::string service;
    char const* action = nullptr;
    for (auto const& expression : expressions->Elements()) {
      JSONObject const* e = ObjectOf(expression.get());
      if (!e) continue;
      if (e->Find(UTF8Ref("accept")).get()) action = "spfirewall_allow_all";
      if (e->Find(UTF8Ref("drop")).get() || e->Find(UTF8Ref("reject")).get()) action = "spfirewall_block_all";
      JSONObject const* match = ObjectAt(e, "match");
      JSONObject const* payload = ObjectAt(ObjectAt(match, "left"), "payload");
      if (TextAt(payload, "field") == "dport" && TextAt(match, "op") == "==") {
        // A match of tcp dport == 22 gives "22/tcp". A right side that is not an integer leaves
        // the service as it was.
        if (std::optional<long long> const port = NumberAt(match, "right"))
          service = std::to_string(*port) + "/" + TextAt(payload, "protocol");
      }
    }
    // Rules without a port (state tracking, loopback) are plumbing, not services.
    if (action == nullptr || service.empty()) continue;
    // Compared as text: == on two char pointers would compare addresses.
    if (std::string_view(action) == "spfirewall_allow_all") allows = true;
    AddRule(firewall, FirewallRule(action, "", service));
  }
  SetState(firewall, true, policy, allows);
  return firewall;
}

Firewall FirewallStateRetriever::FromUfw(std::string_view conf, std::string_view defaults,
                                         std::vector<std::string> const& ruleFiles) {
  Firewall firewall;
  bool const enabled = SettingOf(conf, "ENABLED") == "yes";
  std::string const policy = SettingOf(defaults, "DEFAULT_INPUT_POLICY");
  bool allows = false;
  for (std::string const& file : ruleFiles) {
    std::string_view text(file);
    while (!text.empty()) {
      std::size_t const end = text.find('\n');
      std::string_view const line = Trim(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      constexpr std::string_view kTuple = "### tuple ###";
      if (line.substr(0, kTuple.size()) != kTuple) continue;
      // action protocol dport dst sport src [dapp sapp] direction [comment=<hex>]
      std::vector<std::string_view> w = Words(line.substr(kTuple.size()));
      // The comment is optional and comes last, so it is dropped first to leave the direction as
      // the last word.
      if (!w.empty() && w.back().substr(0, 8) == "comment=") w.pop_back();
      // Seven words is the shortest form, without application names. Testing the prefix also takes
      // "in" with an interface attached, such as "in_eth0".
      if (w.size() < 7 || w.back().substr(0, 2) != "in") continue;
      char const* const action = ActionText(w[0]);
      if (action == nullptr) continue;
      FirewallRule rule;
      rule.actionText = action;
      // With nine words w[6] names the destination application, and "-" stands for none. The
      // application takes precedence over the port; otherwise port 22 with tcp gives "22/tcp", and
      // protocol "any" gives plain "22".
      if (w.size() >= 9 && w[6] != "-") {
        rule.applicationName = PercentDecoded(w[6]);
      } else if (w[2] != "any") {
        rule.serviceName = std::string(w[2]);
        if (w[1] != "any") rule.serviceName += "/" + std::string(w[1]);
      } else {
        continue;
      }
      // "limit" admits too, only at a bounded rate, so it counts as allowing.
      if (std::string_view(action) != "spfirewall_block_all") allows = true;
      AddRule(firewall, std::move(rule));
    }
  }
  SetState(firewall, enabled, policy, allows);
  return firewall;
}

namespace {

std::optional<Firewall> FirewallOfFirewalldOrNftables() {
  // Once firewalld's settings can be read its answer is final: nftables is not asked even when no
  // zone file is found.
  if (std::optional<std::string> const conf = ReadCapped("/etc/firewalld/firewalld.conf")) {
    std::string zone = SettingOf(*conf, "DefaultZone");
    if (zone.empty()) zone = "public";
    // The zone's name becomes a path: nothing that could leave the zones folder.
    if (zone.find('/') != std::string::npos || zone == "." || zone == "..") return std::nullopt;
    // The folder in /etc comes first because the administrator's zone replaces the packaged one of
    // the same name.
    for (std::string const folder : {"/etc/firewalld/zones/", "/usr/lib/firewalld/zones/"})
      if (std::optional<std::string> const xml = ReadCapped(folder + zone + ".xml"))
        return FirewallStateRetriever::FromFirewalldZone(*xml);
    return std::nullopt;
  }
  try {
    ToolOutput const nft = RunTool("/usr/sbin/nft", {"-j", "list", "ruleset"}, kMaxFirewallFile,
                                   std::chrono::seconds(10));
    // Cut-off output is not complete JSON, and a failed run says nothing about the rules, so
    // neither is read.
    if (nft.exitStatus != 0 || nft.truncated) return std::nullopt;
    return FirewallStateRetriever::FromNftRuleset(nft.output);
  } catch (ExceptionPL const&) {
    return std::nullopt;
  }
}

}  // namespace

// An enabled ufw is returned at once, so the other tools are asked only when ufw is off or its
// settings cannot be read. The result is empty when nothing answers.
std::optional<Firewall> FirewallStateRetriever::GetFirewall() {
  std::optional<Firewall> ufw;
  if (std::optional<std::string> const conf = ReadCapped("/etc/ufw/ufw.conf")) {
    std::vector<std::string> rules;
    for (char const* path : {"/etc/ufw/user.rules", "/etc/ufw/user6.rules"})
      if (std::optional<std::string> text = ReadCapped(path)) rules.push_back(std::move(*text));
    ufw = FromUfw(*conf, ReadCapped("/etc/default/ufw").value_or(std::string()), rules);
    if (SettingOf(*conf, "ENABLED") == "yes") return ufw;
  }
  // Distributions install ufw switched off, and the rules in force are then another tool's; the
  // switched-off ufw answers only when no other firewall is found.
  std::optional<Firewall> other = FirewallOfFirewalldOrNftables();
  return other ? other : ufw;
}
