// The adapter pairs of a registration request made by the network inspectors from the machine's
// own interfaces, in a network namespace with veth pairs made for the run (skipped where the
// system gives none).

#include <gtest/gtest.h>

#include <string>

#include "Client/Relays/Registration/InspectorIdentitySource.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Client/Relays/Registration/RegistrationDoubles.h"
#include "tests/support/NetworkNamespace.h"

namespace adapter_pairs_namespace_test {

// Pairs of veth links, both ends up; the first `addressed` ends get 10.77.{n}.1/24.
std::string Links(int pairs, int addressed) {
  std::string setup = "ip link set lo up";
  int named = 0;
  for (int i = 0; i < pairs; ++i) {
    std::string const a = "ra" + std::to_string(i);
    std::string const b = "rb" + std::to_string(i);
    setup += " && ip link add " + a + " type veth peer name " + b + " && ip link set " + a + " up && ip link set " +
             b + " up";
    for (std::string const& end : {a, b}) {
      if (named < addressed) setup += " && ip addr add 10.77." + std::to_string(named) + ".1/24 dev " + end;
      ++named;
    }
  }
  return setup + " >/dev/null 2>&1";
}

struct NamespaceCase {
  char const* what;
  int pairs;
  int addressed;
  bool wake;
  int sent;
};

void PrintTo(NamespaceCase const& c, std::ostream* out) { *out << c.what; }

class AdapterPairsInNamespace : public registration_doubles::RegistrationFixture,
                                public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(AdapterPairsInNamespace, NameAtMostFiveAddressedAdaptersWithTheWakeFlag) {
  NamespaceCase const& c = GetParam();
  if (c.wake) StoreSetting("_ZLNClient_Comm_WakeOnLanForwardingEnable", "1");
  std::string const flag = c.wake ? "_1" : "_0";
  std::string const setup = Links(c.pairs, c.addressed);
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(setup.c_str(), 30, [&]() -> std::string {
    InspectorContext const context;
    InspectorIdentitySource source(context);
    std::vector<std::string> const pairs = RegistrationManager::AdapterPairs(source);
    int count = 0;
    for (std::string const& pair : pairs) {
      if (pair.rfind("AdapterInfo=", 0) != 0) continue;
      ++count;
      if (pair.size() < 2 || pair.substr(pair.size() - 2) != flag) return "an entry without the flag: " + pair;
      if (pair.find("_10.77.") == std::string::npos) return "an entry without its address: " + pair;
    }
    if (count != c.sent) return "sent " + std::to_string(count) + " AdapterInfo pairs";
    return std::string();
  });
  if (run.refused) GTEST_SKIP() << "the system gives no network namespace with veth links";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

INSTANTIATE_TEST_SUITE_P(Interfaces, AdapterPairsInNamespace,
                         ::testing::Values(NamespaceCase{"seven addressed adapters", 4, 7, true, 5},
                                           NamespaceCase{"one", 1, 1, false, 1},
                                           NamespaceCase{"none addressed", 1, 0, true, 0}));

}  // namespace adapter_pairs_namespace_test
