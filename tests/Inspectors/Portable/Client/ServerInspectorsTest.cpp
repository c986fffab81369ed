/*
 * Puts relevance questions about the registration server, root server, relay and selected server
 * to an evaluation context and compares the text that comes back. The fixture tests fill the
 * registration data or the selected host entry of m_context, call Evaluate, then often change the
 * same data and ask again, so later expectations in a test rest on the assignments before them. An
 * absent value shows as !NoSuchObject, and a context without agent data as !NoInspectorContext.
 * Other tests call IsZeroAddress, AccumulateComputerId and the fingerprint functions directly.
 */
#include "Inspectors/Portable/Client/ServerInspectors.h"

#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "tests/Inspectors/Portable/Client/AgentStateTestContext.h"

namespace server_inspectors_test {

using agent_state_test::AgentStateContext;
using agent_state_test::BareContext;
using agent_state_test::Evaluate;

class ServerInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry is built from a complete host, so a selected server exists before a test's first
    // question. Group sizes, distance and knownHops are not set here; tests that need them set
    // them on m_context.selected.
    HostInfo host;
    host.name = CopiedUString<UTF8>(UTF8Ref("relay.example"));
    host.address = IPAddressUnified::IPv4(10, 0, 0, 9);
    host.port = 52311;
    host.priority = 3;
    host.weight = 7;
    m_context.selected = HostSelectorEntry(host);
  }

  AgentStateContext m_context;
};

TEST_F(ServerInspectorsTest, RegistrationTextsHaveNoValueWhenEmpty) {
  InspectorRegistrationData& data = m_context.registration;
  EXPECT_EQ(Evaluate(m_context, "name of registration server"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "version of registration server"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "version of current relay"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "host name of root server"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "name of download server"), "!NoSuchObject");
  // The download server exists although its name, asked just above, has no value: empty text
  // removes the property and not the object.
  EXPECT_EQ(Evaluate(m_context, "exists download server"), "True");
  data.registrationServerName = "server.example";
  data.registrationServerVersion = "11.0.2.7";
  data.relayVersion = "10.0.1";
  data.rootServerHostName = "root.example";
  data.relayAuthenticating = true;
  EXPECT_EQ(Evaluate(m_context, "name of registration server"), "server.example");
  EXPECT_EQ(Evaluate(m_context, "version of registration server"), "11.0.2.7");
  EXPECT_EQ(Evaluate(m_context, "version of current relay"), "10.0.1");
  EXPECT_EQ(Evaluate(m_context, "host name of root server"), "root.example");
  EXPECT_EQ(Evaluate(m_context, "authenticating of current relay"), "True");
  // A name that begins with NUL counts as empty.
  data.rootServerHostName = std::string(1, '\0') + "x";
  EXPECT_EQ(Evaluate(m_context, "host name of root server"), "!NoSuchObject");
}

TEST_F(ServerInspectorsTest, NumbersKeepTheirFullUnsignedRange) {
  // This is 2^32 - 1, the largest 32-bit unsigned value; passing through a signed 32-bit integer
  // on the way to text would turn it into -1.
  m_context.registration.rootServerId = 4294967295u;
  m_context.registration.computerId = 1234567;
  EXPECT_EQ(Evaluate(m_context, "id of root server"), "4294967295");
  EXPECT_EQ(Evaluate(m_context, "computer id"), "1234567");
}

TEST_F(ServerInspectorsTest, TimesHaveNoValueAtZero) {
  EXPECT_EQ(Evaluate(m_context, "apparent registration server time"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "last relay select time"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "now of registration server"), "!NoSuchObject");
  // Instants count microseconds from 1970: 86400000000 / 1000000 = 86400 seconds, one whole day,
  // hence 02 Jan 1970 in the comparison. The 1000000 on the next line is one second.
  m_context.registration.apparentServerTime = Instant(86400000000);
  m_context.registration.lastRelaySelectTime = Instant(1000000);
  EXPECT_EQ(Evaluate(m_context, "apparent registration server time = time \"02 Jan 1970 00:00:00 +0000\""), "True");
  EXPECT_EQ(Evaluate(m_context, "now of registration server = apparent registration server time"), "True");
  EXPECT_EQ(Evaluate(m_context, "last relay select time = time \"01 Jan 1970 00:00:01 +0000\""), "True");
}

TEST_F(ServerInspectorsTest, TheSelectedServerShowsItsEntry) {
  // The group size and weight read back as competition size and weight. The distance is a range:
  // knownHops gives its lower bound and distance its upper bound, so 2 and 6 answer "2, 6".
  m_context.selected.priorityGroupSize = 4;
  m_context.selected.priorityGroupWeight = 40;
  m_context.selected.distance = 6;
  m_context.selected.knownHops = 2;
  EXPECT_EQ(Evaluate(m_context,
                     "(name of it, ip address of it, port number of it, priority of it, weight of it, "
                     "competition size of it, competition weight of it) of selected server"),
            "relay.example, 10.0.0.9, 52311, 3, 7, 4, 40");
  EXPECT_EQ(Evaluate(m_context, "(lower bound of it, upper bound of it) of distance of selected server"), "2, 6");
  // A default-constructed entry stands for no selection, so the object itself is gone, not just
  // its properties.
  m_context.selected = HostSelectorEntry();
  EXPECT_EQ(Evaluate(m_context, "exists selected server"), "False");
}

TEST_F(ServerInspectorsTest, OnlyTheGatewaysWithinTheLowestDistanceAreInUse) {
  HostSelectorEntry& entry = m_context.selected;
  // Slot i holds 10.1.0.(i + 1), so an answer tells which slot it came from: index 19 must give
  // 10.1.0.20. With every slot filled and valid, only the distance can limit what the phrases
  // show.
  for (unsigned i = 0; i < HostSelectorEntry::kGatewayCapacity; ++i) {
    entry.gatewayAddresses[i] = IPAddressUnified::IPv4(10, 1, 0, static_cast<std::uint8_t>(i + 1));
    entry.gatewayAddresses[i].SetValid(true);
  }
  EXPECT_EQ(Evaluate(m_context, "gateway address 0 of selected server"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "number of full gateway addresses of selected server"), "0");
  // 25 hops are more than the 20 addresses the entry can give, so the count stops at 20, index 19
  // is the last to answer and index 20 has no value.
  entry.knownHops = 25;
  EXPECT_EQ(Evaluate(m_context, "number of full gateway addresses of selected server"), "20");
  EXPECT_EQ(Evaluate(m_context, "gateway address 19 of selected server"), "10.1.0.20");
  EXPECT_EQ(Evaluate(m_context, "gateway address 20 of selected server"), "!NoSuchObject");
  // The index is signed, so a negative one can reach the function and must be refused just like
  // one that is too high.
  EXPECT_FALSE(NumberedGatewayAddress(entry, -1));
  EXPECT_TRUE(NumberedGatewayAddress(entry, 0));
  entry.knownHops = 2;
  EXPECT_EQ(Evaluate(m_context, "gateway address 1 of selected server"), "10.1.0.2");
  EXPECT_EQ(Evaluate(m_context, "gateway address 2 of selected server"), "!NoSuchObject");
}

TEST_F(ServerInspectorsTest, TheIteratedGatewaysSkipZeroAndInvalidAddresses) {
  HostSelectorEntry& entry = m_context.selected;
  // Each slot is a case of its own: 0 is usable, 1 is valid but all zero, 2 is non-zero but marked
  // invalid, 3 is a valid IPv6 address. The plain list drops slots 1 and 2, while the full list
  // gives all four in slot order.
  entry.knownHops = 4;
  entry.gatewayAddresses[0] = IPAddressUnified::IPv4(10, 1, 0, 1);
  entry.gatewayAddresses[0].SetValid(true);
  entry.gatewayAddresses[1] = IPAddressUnified::IPv4(0, 0, 0, 0);
  entry.gatewayAddresses[1].SetValid(true);
  entry.gatewayAddresses[2] = IPAddressUnified::IPv4(10, 1, 0, 3);
  entry.gatewayAddresses[2].SetValid(false);
  IPAddressUnified::Bytes v6{};
  v6[15] = 1;
  entry.gatewayAddresses[3] = IPAddressUnified::IPv6(v6);
  entry.gatewayAddresses[3].SetValid(true);
  EXPECT_EQ(Evaluate(m_context, "gateway addresses of selected server"), "10.1.0.1|0:0:0:0:0:0:0:1");
  EXPECT_EQ(Evaluate(m_context, "full gateway addresses of selected server"), "10.1.0.1|0.0.0.0|10.1.0.3|0:0:0:0:0:0:0:1");
  // The numbered phrase looks at the bytes alone.
  EXPECT_EQ(Evaluate(m_context, "gateway address 1 of selected server"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "gateway address 2 of selected server"), "10.1.0.3");
}

TEST(ServerInspectors, TheQueryToolHasTheObjectsButNoValues) {
  BareContext const bare;
  // These objects exist without agent data, and the missing context is reported only when a
  // property such as the id is read. The selected server needs the context even to decide whether
  // it exists, so there "exists" itself fails.
  EXPECT_EQ(Evaluate(bare, "exists registration server"), "True");
  EXPECT_EQ(Evaluate(bare, "exists root server"), "True");
  EXPECT_EQ(Evaluate(bare, "id of root server"), "!NoInspectorContext");
  EXPECT_EQ(Evaluate(bare, "exists selected server"), "!NoInspectorContext");
  EXPECT_EQ(Evaluate(bare, "authenticating of current relay"), "!NoInspectorContext");
}

TEST(IsZeroAddress, LooksAtTheBytesOfTheAddressFamily) {
  IPAddressUnified::Bytes bytes{};
  EXPECT_TRUE(IsZeroAddress(IPAddressUnified::IPv6(bytes)));
  // One non-zero byte is enough: here it is the first byte of the IPv6 address, and below it is
  // the last byte of the IPv4 one, so neither end may be left out of the comparison.
  bytes[0] = 0x20;
  EXPECT_FALSE(IsZeroAddress(IPAddressUnified::IPv6(bytes)));
  EXPECT_TRUE(IsZeroAddress(IPAddressUnified::IPv4(0, 0, 0, 0)));
  EXPECT_FALSE(IsZeroAddress(IPAddressUnified::IPv4(0, 0, 0, 1)));
}

TEST(AccumulateComputerId, AddsTheEightBytesLeastSignificantFirst) {
  Fingerprinter fromId;
  AccumulateComputerId(fromId, 0x0102030405060708ull);
  Fingerprinter fromBytes;
  // The lowest byte of 0x0102030405060708 is 0x08, so 8 goes in first and 1 last. Spelling the
  // order out keeps the expectation independent of the host's own byte order.
  unsigned char const bytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
  fromBytes.Accumulate(ConstData(bytes, sizeof bytes));
  EXPECT_EQ(fromId.Sum(), fromBytes.Sum());
  EXPECT_EQ(fromId.DependencyMask(), fromBytes.DependencyMask());
}

// A result that used the computer id counts as changed once the id changes.
TEST_F(ServerInspectorsTest, TheComputerIdIsAGlobalDependency) {
  m_context.registration.computerId = 5;
  InspectorContextMaintainer const maintainer(&m_context);
  std::unique_ptr<InspectorExpression, agent_state_test::DeleteExpression> const expression(
      Create_New_Inspector_Expression(&m_context));
  Add_Text_To_Inspector_Expression(*expression, UTF8Ref("computer id"));
  End_Text_Of_Inspector_Expression(*expression);
  InspectionFingerprint fingerprint;
  // The evaluation fills the fingerprint that both checks below read. Without a value there would
  // be nothing to compare, so a null result ends the test here.
  ASSERT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&fingerprint, &m_context));
  // The fingerprint was just accepted with id 5, so its refusal after the switch to 6 can come
  // only from the id.
  m_context.registration.computerId = 6;
  EXPECT_FALSE(Fingerprint_Seems_Unchanged(&fingerprint, &m_context));
}

}  // namespace server_inspectors_test
