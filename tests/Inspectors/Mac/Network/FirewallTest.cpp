// The inbound firewall read from the ufw files of a fixture root.

#include <gtest/gtest.h>

#include "Inspectors/Mac/Network/Firewall.h"
#include "tests/Inspectors/Mac/Network/NetworkTestRoot.h"

namespace firewall_test {

using network_test::NetworkRootTest;

// Four tuples, of which the tests expect three rules: port 22, the application and port 23. The
// last has the direction out and is left out, and the -A lines add no rules of their own. The
// application tuple has any in place of a port and carries its name with %20 for the blank, which
// must come out as "Web Server".
constexpr char kRules[] =
    "*filter\n"
    "### RULES ###\n\n"
    "### tuple ### allow tcp 22 0.0.0.0/0 any 0.0.0.0/0 in\n"
    "-A ufw-user-input -p tcp --dport 22 -j ACCEPT\n\n"
    "### tuple ### allow any any 0.0.0.0/0 any 0.0.0.0/0 Web%20Server - in\n"
    "-A ufw-user-input -m multiport --dports 80,443 -j ACCEPT\n\n"
    "### tuple ### deny tcp 23 0.0.0.0/0 any 0.0.0.0/0 in\n"
    "-A ufw-user-input -p tcp --dport 23 -j DROP\n\n"
    "### tuple ### allow tcp 8080 0.0.0.0/0 any 0.0.0.0/0 out\n"
    "COMMIT\n";

// Adds the ufw files to the fixture root that the base class provides. Tests of firewalld and
// nftables use the same class without calling Ufw, so that no ufw setting can answer for them.
class FirewallTest : public NetworkRootTest {
 protected:
  // Puts down the switch, the default policy and the IPv4 rules, the three inputs the ufw state
  // depends on. The outgoing policy stays ACCEPT throughout, so a change in an answer comes from
  // the incoming one. A test may call it again to change the configuration between two
  // evaluations.
  void Ufw(std::string const& enabled, std::string const& policy, std::string const& rules) const {
    Write("etc/ufw/ufw.conf", "# comment\nENABLED=" + enabled + "\nLOGLEVEL=low\n");
    Write("etc/default/ufw", "IPV6=yes\nDEFAULT_INPUT_POLICY=\"" + policy + "\"\nDEFAULT_OUTPUT_POLICY=\"ACCEPT\"\n");
    Write("etc/ufw/user.rules", rules);
  }
};

TEST_F(FirewallTest, AnEnabledDroppingFirewallLimitsConnections) {
  Ufw("yes", "DROP", kRules);
  // The IPv6 file repeats the IPv4 rules; each shows once.
  Write("etc/ufw/user6.rules", kRules);
  // The three parts have separate sources: enabled comes from ENABLED=yes, the state from a DROP
  // policy with allow rules beside it, and stealth from DROP alone.
  EXPECT_EQ(Evaluate("(enabled of it, global state of it, stealth enabled of it) of firewall"),
            "True, Limit Connections, True");
  // A bar separates the rules and a comma the parts of one rule. A rule for a port has a service
  // name and one for an application an application name; the other of the two prints as (  ).
  EXPECT_EQ(Evaluate("(application name of it, service name of it, action of it = allow firewall action) of rules "
                     "of firewall"),
            "(  ), 22/tcp, True|Web Server, (  ), True|(  ), 23/tcp, False");
}

TEST_F(FirewallTest, StatesFollowTheSwitchPolicyAndRules) {
  // With the switch off the state is Allow All whatever the rules say, yet stealth still follows
  // the DROP policy. REJECT differs from DROP only in stealth. Under DROP a lone deny rule opens
  // nothing, so it stays Block All as with no rules. Under ACCEPT an empty rule file counts as not
  // enabled, while one deny rule makes it enabled and limiting.
  struct Case {
    char const* enabled;
    char const* policy;
    std::string rules;
    char const* expected;
  } const cases[] = {
      {"no", "DROP", kRules, "False, Allow All, True"},
      {"yes", "REJECT", kRules, "True, Limit Connections, False"},
      {"yes", "DROP", "", "True, Block All, True"},
      {"yes", "DROP", "### tuple ### deny tcp 23 0.0.0.0/0 any 0.0.0.0/0 in\n", "True, Block All, True"},
      {"yes", "ACCEPT", "", "False, Allow All, False"},
      {"yes", "ACCEPT", "### tuple ### deny tcp 23 0.0.0.0/0 any 0.0.0.0/0 in\n", "True, Limit Connections, False"},
  };
  // Every row rewrites the same root, so a row passes only if nothing is kept from the row before.
  // The streamed inputs tell which row failed, as the rows have no names.
  for (Case const& c : cases) {
    Ufw(c.enabled, c.policy, c.rules);
    EXPECT_EQ(Evaluate("(enabled of it, global state of it, stealth enabled of it) of firewall"), c.expected)
        << c.enabled << " " << c.policy << " " << c.rules;
  }
}

TEST_F(FirewallTest, LimitAndRejectRules) {
  Ufw("yes", "DROP",
      "### tuple ### limit tcp 22 0.0.0.0/0 any 0.0.0.0/0 in\n"
      "### tuple ### reject_log udp 53 0.0.0.0/0 any 0.0.0.0/0 in\n"
      "### tuple ### allow any 5000 0.0.0.0/0 any 0.0.0.0/0 in\n");
  // A service name is port/protocol, and the protocol any leaves the bare port: "any 5000" gives
  // 5000, not 5000/any. The reject_log rule counts as a block rule in the next check, so the _log
  // ending does not hide the action.
  EXPECT_EQ(Evaluate("service names of rules of firewall"), "22/tcp|53/udp|5000");
  // A limit rule has no action.
  EXPECT_EQ(Evaluate("(exists action of it, exists action whose (it = block firewall action) of it) of rules of "
                     "firewall"),
            "False, False|True, True|True, False");
}

// ufw writes a rule's comment, hex-encoded, after the direction.
TEST_F(FirewallTest, RulesWithACommentAreRead) {
  // The comment must not be taken for the direction or for part of the application name. In the
  // third line the direction also names an interface, in_eth0, and still counts as incoming; the
  // out line stays left out although a comment follows it.
  Ufw("yes", "DROP",
      "### tuple ### allow tcp 443 0.0.0.0/0 any 0.0.0.0/0 in comment=776562\n"
      "### tuple ### allow any any 0.0.0.0/0 any 0.0.0.0/0 Web%20Server - in comment=776562\n"
      "### tuple ### deny udp 53 0.0.0.0/0 any 0.0.0.0/0 in_eth0 comment=646e73\n"
      "### tuple ### allow tcp 25 0.0.0.0/0 any 0.0.0.0/0 out comment=6d61696c\n");
  EXPECT_EQ(Evaluate("(application name of it, service name of it, action of it = allow firewall action) of rules "
                     "of firewall"),
            "(  ), 443/tcp, True|Web Server, (  ), True|(  ), 53/udp, False");
}

// ufw comes installed and switched off: the rules in force are then another tool's, and the
// switched-off ufw speaks only when there is none.
TEST_F(FirewallTest, ASwitchedOffUfwGivesWayToTheRulesetInForce) {
  // An input chain that drops and holds no rules. Its answer, Block All with 0 rules, cannot be
  // confused with that of kRules, which gives 3, so the count shows which source was used.
  Write("ruleset.json",
        R"({"nftables": [{"chain": {"family": "inet", "table": "filter", "name": "input", "type": "filter",)"
        R"( "hook": "input", "prio": 0, "policy": "drop"}}]})");
  Write("usr/sbin/nft", "#!/bin/sh\ncat \"$(dirname \"$0\")/../../ruleset.json\"\n");
  // A written file is not executable by itself; without this the script could not be started and
  // the tool would seem to be absent.
  std::filesystem::permissions(m_root + "/usr/sbin/nft", std::filesystem::perms::owner_all);
  // Switched off with a tool present, the answer is the tool's. Switched on, ufw answers even
  // though the tool is there. Switched off and alone, ufw reports itself as not enabled but still
  // lists its 3 rules.
  struct Case {
    char const* enabled;
    bool tool;
    char const* expected;
  } const cases[] = {
      {"no", true, "True, Block All, 0"},
      {"yes", true, "True, Limit Connections, 3"},
      {"no", false, "False, Allow All, 3"},
  };
  for (Case const& c : cases) {
    Ufw(c.enabled, "DROP", kRules);
    // The script is not written again, so the row without the tool has to stay after the rows that
    // need it.
    if (!c.tool) std::filesystem::remove(m_root + "/usr/sbin/nft");
    EXPECT_EQ(Evaluate("(enabled of it, global state of it, number of rules of it) of firewall"), c.expected)
        << c.enabled << " " << c.tool;
  }
}

TEST_F(FirewallTest, NoConfigurationIsNoFirewall) {
  // None of the ufw, firewalld or nft files is written here. The firewall is then absent, which is
  // not the same as one that exists and is switched off.
  EXPECT_EQ(Evaluate("exists firewall"), "False");
}

TEST_F(FirewallTest, ReadsAreFreshEachTime) {
  Ufw("yes", "DROP", kRules);
  EXPECT_EQ(Evaluate("enabled of firewall"), "True");
  // Only the switch changes between the two questions; an answer kept from the first would still
  // be True.
  Ufw("no", "DROP", kRules);
  EXPECT_EQ(Evaluate("enabled of firewall"), "False");
}

TEST_F(FirewallTest, OversizedRuleFilesAreNotRead) {
  // The file is longer than the limit by the length of kRules, with the good rules at the front.
  // Reading just the first part would find 3 rules; the expected 0 shows that the whole file is
  // refused. The policy is in another file and still applies, hence Block All.
  Ufw("yes", "DROP", std::string(kRules) + std::string(kMaxFirewallFile, '#'));
  EXPECT_EQ(Evaluate("(global state of it, number of rules of it) of firewall"), "Block All, 0");
}

TEST_F(FirewallTest, FirewalldDefaultZone) {
  Write("etc/firewalld/firewalld.conf", "# settings\nDefaultZone=work\nCleanupOnExit=yes\n");
  Write("usr/lib/firewalld/zones/work.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<zone target=\"DROP\">\n  <short>Work</short>\n"
        "  <service name=\"ssh\"/>\n  <port protocol=\"tcp\" port=\"8080\"/>\n</zone>\n");
  // The zone's DROP target gives stealth, and the service and port it opens turn Block All into
  // Limit Connections.
  EXPECT_EQ(Evaluate("(enabled of it, global state of it, stealth enabled of it) of firewall"),
            "True, Limit Connections, True");
  // A service element fills the application name and a port element the service name. The protocol
  // stands before the port in the file, so the order of the attributes must not matter.
  EXPECT_EQ(Evaluate("(application name of it, service name of it) of rules of firewall"),
            "ssh, (  )|(  ), 8080/tcp");
  // The administrator's copy of the zone comes first; a zone without a target rejects.
  Write("etc/firewalld/zones/work.xml", "<zone>\n</zone>\n");
  EXPECT_EQ(Evaluate("(global state of it, stealth enabled of it) of firewall"), "Block All, False");
  // A zone name that climbs out of the zones folder is not followed, even to a zone file.
  Write("etc/outside.xml", "<zone target=\"ACCEPT\">\n</zone>\n");
  // From etc/firewalld/zones this name leads to etc/outside.xml, the file just written. If the
  // name were followed, an accepting zone would be found and a firewall would exist.
  Write("etc/firewalld/firewalld.conf", "DefaultZone=../../outside\n");
  EXPECT_EQ(Evaluate("exists firewall"), "False");
}

TEST_F(FirewallTest, SettingsMayBePaddedAndEndInCarriageReturns) {
  // Written directly because Ufw writes only tidy lines. The blank, tab and carriage return must
  // go before the value is compared, and in the second file they follow the closing quote.
  Write("etc/ufw/ufw.conf", "ENABLED=yes \t\r\n");
  Write("etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\t\r\n");
  Write("etc/ufw/user.rules", kRules);
  EXPECT_EQ(Evaluate("(enabled of it, stealth enabled of it) of firewall"), "True, True");
}

TEST_F(FirewallTest, ZoneAttributesMayFollowAnyBlank) {
  Write("etc/firewalld/firewalld.conf", "DefaultZone=home\n");
  // A newline follows the zone's tag name and a tab the first service's; the second service uses a
  // plain blank as the comparison.
  Write("usr/lib/firewalld/zones/home.xml",
        "<zone\ntarget=\"DROP\">\n  <service\tname=\"ssh\"/>\n  <service name=\"mdns\"/>\n</zone>\n");
  EXPECT_EQ(Evaluate("(global state of it, stealth enabled of it) of firewall"), "Limit Connections, True");
  EXPECT_EQ(Evaluate("application names of rules of firewall"), "ssh|mdns");
  // A name that merely ends in the attribute's is not the attribute.
  Write("usr/lib/firewalld/zones/home.xml", "<zone xtarget=\"DROP\">\n</zone>\n");
  // If xtarget were taken for target, its DROP would make this True.
  EXPECT_EQ(Evaluate("stealth enabled of firewall"), "False");
}

TEST_F(FirewallTest, NftablesRulesetThroughTheTool) {
  // Of the four rules two are expected back. The one on connection state names no port and is not
  // listed, and the one in the output chain is not incoming. Ports 22 and 69 remain, the first
  // accepted and the second rejected.
  constexpr char kRuleset[] =
      R"({"nftables": [{"metainfo": {"version": "1.0.6", "json_schema_version": 1}},)"
      R"({"table": {"family": "inet", "name": "filter", "handle": 1}},)"
      R"({"chain": {"family": "inet", "table": "filter", "name": "input", "handle": 1, "type": "filter",)"
      R"( "hook": "input", "prio": 0, "policy": "drop"}},)"
      R"({"chain": {"family": "inet", "table": "filter", "name": "output", "handle": 2, "type": "filter",)"
      R"( "hook": "output", "prio": 0, "policy": "accept"}},)"
      R"({"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 3, "expr": [)"
      R"({"match": {"op": "in", "left": {"ct": {"key": "state"}}, "right": ["established", "related"]}},)"
      R"({"accept": null}]}},)"
      R"({"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 4, "expr": [)"
      R"({"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}}, "right": 22}},)"
      R"({"accept": null}]}},)"
      R"({"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 5, "expr": [)"
      R"({"match": {"op": "==", "left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": 69}},)"
      R"({"reject": null}]}},)"
      R"({"rule": {"family": "inet", "table": "filter", "chain": "output", "handle": 6, "expr": [)"
      R"({"match": {"op": "==", "left": {"payload": {"protocol": "tcp", "field": "dport"}}, "right": 25}},)"
      R"({"drop": null}]}}]})";
  Write("ruleset.json", kRuleset);
  // Besides printing the ruleset, the script records its arguments in a file next to itself, so
  // the test can check the command line. Each run overwrites that file.
  Write("usr/sbin/nft", "#!/bin/sh\necho \"$@\" > \"$0.arguments\"\ncat \"$(dirname \"$0\")/../../ruleset.json\"\n");
  std::filesystem::permissions(m_root + "/usr/sbin/nft", std::filesystem::perms::owner_all);
  EXPECT_EQ(Evaluate("(enabled of it, global state of it, stealth enabled of it) of firewall"),
            "True, Limit Connections, True");
  EXPECT_EQ(Evaluate("(service name of it, action of it = allow firewall action) of rules of firewall"),
            "22/tcp, True|69/udp, False");
  std::ifstream arguments(m_root + "/usr/sbin/nft.arguments");
  std::string line;
  std::getline(arguments, line);
  // The -j asks nft for JSON, the form of the ruleset above; getline has already taken off the
  // newline that echo adds.
  EXPECT_EQ(line, "-j list ruleset");
  // A tool that fails, or prints no input chain, gives no firewall.
  Write("ruleset.json", R"({"nftables": [{"metainfo": {"version": "1.0.6"}}]})");
  EXPECT_EQ(Evaluate("exists firewall"), "False");
  // The script still succeeds here, so it is the unreadable output that leads to no firewall.
  Write("ruleset.json", "not json");
  EXPECT_EQ(Evaluate("exists firewall"), "False");
}

TEST(FirewallActions, CompareByNumber) {
  // Allow is number 1 and block number 0. A number with no named action, such as 7, still makes an
  // action that equals itself and differs from allow. No files are involved, so a plain TEST calls
  // the static Evaluate by its full name.
  EXPECT_EQ(network_test::NetworkRootTest::Evaluate(
                "(firewall action 1 = allow firewall action, firewall action 0 = block firewall action, "
                "firewall action 7 = firewall action 7, firewall action 7 = allow firewall action)"),
            "True, True, True, False");
}

}  // namespace firewall_test
