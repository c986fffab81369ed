// The inbound firewall read from the ufw files of a fixture root.

#include <gtest/gtest.h>

#include "Inspectors/Mac/Network/Firewall.h"
#include "tests/Inspectors/Mac/Network/NetworkTestRoot.h"

namespace firewall_test {

using network_test::NetworkRootTest;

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

class FirewallTest : public NetworkRootTest {
 protected:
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
  EXPECT_EQ(Evaluate("(enabled of it, global state of it, stealth enabled of it) of firewall"),
            "True, Limit Connections, True");
  EXPECT_EQ(Evaluate("(application name of it, service name of it, action of it = allow firewall action) of rules "
                     "of firewall"),
            "(  ), 22/tcp, True|Web Server, (  ), True|(  ), 23/tcp, False");
}

TEST_F(FirewallTest, StatesFollowTheSwitchPolicyAndRules) {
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
  EXPECT_EQ(Evaluate("service names of rules of firewall"), "22/tcp|53/udp|5000");
  // A limit rule has no action.
  EXPECT_EQ(Evaluate("(exists action of it, exists action whose (it = block firewall action) of it) of rules of "
                     "firewall"),
            "False, False|True, True|True, False");
}

TEST_F(FirewallTest, NoConfigurationIsNoFirewall) {
  EXPECT_EQ(Evaluate("exists firewall"), "False");
}

TEST_F(FirewallTest, ReadsAreFreshEachTime) {
  Ufw("yes", "DROP", kRules);
  EXPECT_EQ(Evaluate("enabled of firewall"), "True");
  Ufw("no", "DROP", kRules);
  EXPECT_EQ(Evaluate("enabled of firewall"), "False");
}

TEST_F(FirewallTest, OversizedRuleFilesAreNotRead) {
  Ufw("yes", "DROP", std::string(kRules) + std::string(kMaxFirewallFile, '#'));
  EXPECT_EQ(Evaluate("(global state of it, number of rules of it) of firewall"), "Block All, 0");
}

TEST(FirewallActions, CompareByNumber) {
  EXPECT_EQ(network_test::NetworkRootTest::Evaluate(
                "(firewall action 1 = allow firewall action, firewall action 0 = block firewall action, "
                "firewall action 7 = firewall action 7, firewall action 7 = allow firewall action)"),
            "True, True, True, False");
}

}  // namespace firewall_test
