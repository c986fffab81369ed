#include "Inspectors/Mac/Network/Firewall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Files/SystemRoot.h"

char const* Firewall::TypeName() { return "firewall"; }
char const* FirewallRule::TypeName() { return "firewall rule"; }

namespace {

// The whole file, or nullopt when it is missing, unreadable or longer than the cap.
std::optional<std::string> ReadCapped(std::string const& absolutePath) {
  int const fd = ::open(SystemRoot::Resolve(absolutePath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    ssize_t const got = ::read(fd, buffer, sizeof buffer);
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
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
    std::string_view v = Trim(line.substr(key.size() + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    value = std::string(v);
  }
  return value;
}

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
      // action protocol dport dst sport src [dapp sapp] direction
      std::vector<std::string_view> const w = Words(line.substr(kTuple.size()));
      if (w.size() < 7 || w.back().substr(0, 2) != "in") continue;
      char const* const action = ActionText(w[0]);
      if (action == nullptr) continue;
      FirewallRule rule;
      rule.actionText = action;
      if (w.size() >= 9 && w[6] != "-") {
        rule.applicationName = PercentDecoded(w[6]);
      } else if (w[2] != "any") {
        rule.serviceName = std::string(w[2]);
        if (w[1] != "any") rule.serviceName += "/" + std::string(w[1]);
      } else {
        continue;
      }
      if (std::string_view(action) != "spfirewall_block_all") allows = true;
      // The same rule comes once per address family.
      bool repeated = false;
      for (FirewallRule const& seen : firewall.rules)
        repeated = repeated || (seen.actionText == rule.actionText && seen.applicationName == rule.applicationName &&
                                seen.serviceName == rule.serviceName);
      if (!repeated) firewall.rules.push_back(std::move(rule));
    }
  }
  bool const closed = policy == "DROP" || policy == "REJECT";
  if (!enabled || (!closed && firewall.rules.empty())) firewall.globalState = "spfirewall_globalstate_allow_all";
  else if (closed && !allows) firewall.globalState = "spfirewall_globalstate_block_all";
  else firewall.globalState = "spfirewall_globalstate_limit_connections";
  firewall.stealth = policy == "DROP" ? "Yes" : "No";
  return firewall;
}

std::optional<Firewall> FirewallStateRetriever::GetFirewall() {
  std::optional<std::string> const conf = ReadCapped("/etc/ufw/ufw.conf");
  if (!conf) return std::nullopt;
  std::vector<std::string> rules;
  for (char const* path : {"/etc/ufw/user.rules", "/etc/ufw/user6.rules"})
    if (std::optional<std::string> text = ReadCapped(path)) rules.push_back(std::move(*text));
  return FromUfw(*conf, ReadCapped("/etc/default/ufw").value_or(std::string()), rules);
}
