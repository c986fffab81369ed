/*
 * Answers queries about the inbound firewall. Asking for the firewall calls
 * FirewallStateRetriever, and the value it returns carries all that the later phrases need: its
 * state and stealth texts are searched for marker words, and its rules are walked by an iterator.
 * A rule's action text becomes a numbered action, which can be compared with the named and
 * numbered ones. NoSuchObject reports a missing firewall, an unknown action and the end of the
 * rules alike. The constants at the end bind the phrases to these functions.
 */
#include "Inspectors/Mac/Network/Firewall.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

// "firewall action": 0 block, 1 allow; any other number equals only itself.
class firewall_action {
 public:
  firewall_action() = default;
  explicit firewall_action(std::uint32_t number) : m_number(number) {}
  std::uint32_t Number() const { return m_number; }
  static char const* TypeName() { return "firewall action"; }

 private:
  std::uint32_t m_number = 0;
};
// Only the numbers count, so an action made from the number 1 equals the allow action, however
// either was obtained.
inline bool operator==(firewall_action const& a, firewall_action const& b) { return a.Number() == b.Number(); }

namespace {

inspector_string TextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}

Firewall FirewallOfWorld() {
  std::optional<Firewall> firewall = FirewallStateRetriever::GetFirewall();
  // The empty optional is tested first, since reading `failed` needs a value. A failed reading is
  // treated like no firewall, so no property ever sees half-read texts.
  if (!firewall || firewall->failed) throw NoSuchObject();
  return std::move(*firewall);
}
// Enabled means that the allow-all marker is absent. A block-all state and any other text, an
// empty one included, therefore count as enabled.
boolean EnabledOfFirewall(Firewall const& f) {
  return boolean(f.globalState.find("spfirewall_globalstate_allow_all") == std::string::npos);
}
boolean StealthEnabledOfFirewall(Firewall const& f) { return boolean(f.stealth.find("No") == std::string::npos); }
// The markers are searched for anywhere in the text, and allow-all wins if both occur. "Allow All"
// is thus the answer exactly when EnabledOfFirewall says false; a text with neither marker falls
// through to the last answer.
inspector_string GlobalStateOfFirewall(Firewall const& f) {
  if (f.globalState.find("spfirewall_globalstate_allow_all") != std::string::npos) return TextOf("Allow All");
  if (f.globalState.find("spfirewall_globalstate_block_all") != std::string::npos) return TextOf("Block All");
  return TextOf("Limit Connections");
}

class RulesIterator {
 public:
  // Copies the rules and rewinds, so one iterator can be started again and its walk does not
  // depend on the firewall passed to Next. With no rules the call to Next throws at once, which
  // makes an empty walk.
  FirewallRule Start(Of, Firewall const& f) {
    m_rules = f.rules;
    m_position = 0;
    return Next(Of(), f);
  }
  FirewallRule Next(Of, Firewall const&) {
    if (m_position >= m_rules.size()) throw NoSuchObject();
    // The position moves on only when a rule is returned, so further calls after the end keep
    // throwing.
    return m_rules[m_position++];
  }

 private:
  std::vector<FirewallRule> m_rules;
  std::size_t m_position = 0;
};

inspector_string ApplicationNameOfRule(FirewallRule const& r) { return TextOf(r.applicationName); }
inspector_string ServiceNameOfRule(FirewallRule const& r) { return TextOf(r.serviceName); }
// The whole text must match here, unlike the substring search for the global state. A rule with
// any other action text has no action, but its application and service names can still be read.
firewall_action ActionOfRule(FirewallRule const& r) {
  if (r.actionText == "spfirewall_allow_all") return firewall_action(1);
  if (r.actionText == "spfirewall_block_all") return firewall_action(0);
  throw NoSuchObject();
}
firewall_action BlockAction() { return firewall_action(0); }
firewall_action AllowAction() { return firewall_action(1); }
// No number is refused: 0 and 1 give the block and allow actions, while 7 gives an action that
// equals neither.
firewall_action NumberedFirewallAction(unsigned long long index) {
  return firewall_action(static_cast<std::uint32_t>(index));
}

Type<Firewall, NotFingerprintable> const firewallType;
// The firewall's configuration changes behind the engine's back: a result is never reused.
GlobalProperty<Firewall> const firewallOfWorld("firewall", "firewalls", FirewallOfWorld, nullptr);
Property<Firewall, boolean> const enabled("enabled", "enableds", EnabledOfFirewall, nullptr);
Property<Firewall, boolean> const stealth("stealth enabled", "stealth enableds", StealthEnabledOfFirewall, nullptr);
Property<Firewall, inspector_string> const globalState("global state", "global states", GlobalStateOfFirewall,
                                                       nullptr);
// The walk may be declared to depend only on its input because the rules lie in the firewall value
// itself; nothing is read from the machine here.
IteratedPropertyOfObject<RulesIterator, FirewallRule, Firewall> const rules("rule", "rules", &RulesIterator::Start,
                                                                            &RulesIterator::Next,
                                                                            DependsOnlyOnParameters);
Type<FirewallRule, NotFingerprintable> const ruleType;
Property<FirewallRule, inspector_string> const applicationName("application name", "application names",
                                                               ApplicationNameOfRule, nullptr);
Property<FirewallRule, inspector_string> const serviceName("service name", "service names", ServiceNameOfRule,
                                                           nullptr);
Type<firewall_action, NotFingerprintable> const actionType;
Property<FirewallRule, firewall_action> const action("action", "actions", ActionOfRule, nullptr);
GlobalProperty<firewall_action> const blockAction("block firewall action", "block firewall actions", BlockAction,
                                                  DependsOnlyOnParameters);
GlobalProperty<firewall_action> const allowAction("allow firewall action", "allow firewall actions", AllowAction,
                                                  DependsOnlyOnParameters);
NumberedGlobalProperty<firewall_action> const numberedAction("firewall action", "firewall actions",
                                                             NumberedFirewallAction, DependsOnlyOnParameters);
RelationEqual<firewall_action, firewall_action> const actionEqual(DependsOnlyOnParameters);

}  // namespace
