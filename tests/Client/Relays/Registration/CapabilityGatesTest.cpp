#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/Client/Relays/Registration/RegistrationDoubles.h"

namespace capability_gates_test {

using MacintoshPlatform::OptionsManager;
using registration_doubles::RegistrationFixture;

using Gate = bool (RegistrationManager::*)() const;

struct GateCase {
  std::string name;
  Gate gate;
  char const* server;  // nullptr: none stored
  char const* relay;
  bool expected;
  bool unregistered = false;
  bool registerWith51Relays = false;
};
void PrintTo(GateCase const& c, std::ostream* out) { *out << c.name; }

class Gates : public RegistrationFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gates, AnswerFromTheStoredVersions) {
  GateCase const& c = GetParam();
  if (c.server != nullptr) OptionsManager::SetRegistrationServerVersionString(c.server);
  if (c.relay != nullptr) OptionsManager::SetLastRelayVersionString(c.relay);
  if (c.registerWith51Relays) StoreSetting("_ZLNClient_RegistrationManager_RegisterWith51Relays", "1");
  Control().SetUnregistered(c.unregistered);
  EXPECT_EQ((Manager().*c.gate)(), c.expected);
}

enum class Kind { Server, Both, Above, Below };

struct GateRow {
  char const* name;
  Gate gate;
  Kind kind;
  char const* threshold;
  char const* justBelow;
  char const* justAbove;
};

std::vector<GateRow> const& Rows() {
  static std::vector<GateRow> const rows = {
      {"ShaNext", &RegistrationManager::IsShaNextCompatible, Kind::Server, "11.0.0.0", "10.65535.65535.65535", ""},
      {"Authentication", &RegistrationManager::IsAuthenticationCompatible, Kind::Both, "8.5.595.0", "8.5.594.65535", ""},
      {"RegisterMe60", &RegistrationManager::ServerUsesRegisterMe60, Kind::Above, "6.0.0.346", "", "6.0.0.347"},
      {"Activations", &RegistrationManager::IsActivationsCompatible, Kind::Server, "6.0.0.165", "6.0.0.164", ""},
      {"Encryption", &RegistrationManager::IsEncryptionCompatible, Kind::Both, "7.1.1.0", "7.1.0.65535", ""},
      {"appLogging", &RegistrationManager::IsappLoggingCompatible, Kind::Server, "6.0.0.148", "6.0.0.147", ""},
      {"BrokenUrls", &RegistrationManager::ServerNeedsBrokenUrls, Kind::Below, "6.0.0.0", "5.65535.65535.65535", ""},
      {"DynamicDownloads", &RegistrationManager::IsDynamicDownloadsCompatible, Kind::Both, "7.2.0.0", "7.1.65535.65535", ""},
      {"Archive64", &RegistrationManager::IsArchive64Compatible, Kind::Server, "7.5.0.486", "7.5.0.485", ""},
      {"SignedReport", &RegistrationManager::IsSignedReportCompatible, Kind::Server, "8.5.595.0", "8.5.594.65535", ""},
      {"Mailbox", &RegistrationManager::IsMailboxCompatible, Kind::Both, "8.5.862.0", "8.5.861.65535", ""},
      {"KintraStats", &RegistrationManager::IsKintraStatsCompatible, Kind::Server, "11.0.6.0", "11.0.5.65535", ""},
      {"FastEval", &RegistrationManager::IsFastEvalCompatible, Kind::Both, "9.3.0.0", "9.2.65535.65535", ""},
  };
  return rows;
}

// Each gate at its threshold and just beyond it, for the server and, where the gate asks it,
// for the relay.
std::vector<GateCase> ThresholdCases() {
  std::vector<GateCase> cases;
  for (GateRow const& row : Rows()) {
    std::string const name = row.name;
    switch (row.kind) {
      case Kind::Server:
        cases.push_back({name + "AtThreshold", row.gate, row.threshold, nullptr, true});
        cases.push_back({name + "JustBelow", row.gate, row.justBelow, nullptr, false});
        break;
      case Kind::Both:
        cases.push_back({name + "BothAtThreshold", row.gate, row.threshold, row.threshold, true});
        cases.push_back({name + "ServerJustBelow", row.gate, row.justBelow, row.threshold, false});
        cases.push_back({name + "RelayJustBelow", row.gate, row.threshold, row.justBelow, false});
        cases.push_back({name + "RelayNotStored", row.gate, row.threshold, nullptr, false});
        break;
      case Kind::Above:
        cases.push_back({name + "AtThreshold", row.gate, row.threshold, nullptr, false});
        cases.push_back({name + "JustAbove", row.gate, row.justAbove, nullptr, true});
        break;
      case Kind::Below:
        cases.push_back({name + "AtThreshold", row.gate, row.threshold, nullptr, false});
        cases.push_back({name + "JustBelow", row.gate, row.justBelow, nullptr, true});
        break;
    }
  }
  return cases;
}

// With no version stored every gate but the two below is false.
std::vector<GateCase> NothingStoredCases() {
  std::vector<GateCase> cases;
  for (GateRow const& row : Rows()) {
    bool const expected = row.kind == Kind::Below;
    cases.push_back({std::string(row.name) + "NothingStored", row.gate, nullptr, nullptr, expected});
  }
  cases.push_back({"appLoggingNothingStoredUnregistered", &RegistrationManager::IsappLoggingCompatible, nullptr,
                   nullptr, true, true});
  return cases;
}

std::vector<GateCase> SpecialCases() {
  return {
      {"RegisterMe60RefusedFor51Relays", &RegistrationManager::ServerUsesRegisterMe60, "6.0.0.347", nullptr, false,
       false, true},
      {"RegisterMe60With51RelaysOff", &RegistrationManager::ServerUsesRegisterMe60, "11.0.0.0", nullptr, true},
      {"FastEvalHeldBackByTheRelay", &RegistrationManager::IsFastEvalCompatible, "9.5", "9.2.9.9", false},
      {"FastEvalTwoPartServer", &RegistrationManager::IsFastEvalCompatible, "9.5", "9.3", true},
      {"appLoggingOldServerUnregistered", &RegistrationManager::IsappLoggingCompatible, "5.0.0.0", nullptr, true,
       true},
      // Texts that would pass if they were read at all: more than four parts, a non-digit, a part
      // above 65535.
      {"FiveParts", &RegistrationManager::IsShaNextCompatible, "11.0.0.0.0", nullptr, false},
      {"NonDigit", &RegistrationManager::IsShaNextCompatible, "11.a", nullptr, false},
      {"PartAbove65535", &RegistrationManager::IsShaNextCompatible, "70000.1", nullptr, false},
      {"MalformedRelay", &RegistrationManager::IsMailboxCompatible, "9.0.0.0", "70000.1", false},
      {"MalformedServerNeedsBrokenUrls", &RegistrationManager::ServerNeedsBrokenUrls, "1.a", nullptr, true},
  };
}

std::string CaseName(::testing::TestParamInfo<GateCase> const& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Thresholds, Gates, ::testing::ValuesIn(ThresholdCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(NothingStored, Gates, ::testing::ValuesIn(NothingStoredCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Special, Gates, ::testing::ValuesIn(SpecialCases()), CaseName);

class StoredVersions : public RegistrationFixture {};

TEST_F(StoredVersions, MalformedTextsReadAsZero) {
  for (char const* text : {"1.2.3.4.5", "1.a", "70000.1", ""}) {
    OptionsManager::SetRegistrationServerVersionString(text);
    OptionsManager::SetLastRelayVersionString(text);
    EXPECT_EQ(LastServerVersion(), WinVersion()) << text;
    EXPECT_EQ(LastServerVersion().AsString(), "0.0.0.0") << text;
    EXPECT_EQ(LastRelayVersion().AsString(), "0.0.0.0") << text;
  }
  OptionsManager::SetRegistrationServerVersionString("9.5");
  OptionsManager::SetLastRelayVersionString("11.0.2.4");
  EXPECT_EQ(LastServerVersion().AsString(), "9.5");
  EXPECT_EQ(LastRelayVersion().AsString(), "11.0.2.4");
}

TEST_F(StoredVersions, GatesFollowANewRegistrationAtOnce) {
  EXPECT_FALSE(Manager().IsMailboxCompatible());
  OptionsManager::SetRegistrationServerVersionString("11.0.2.4");
  OptionsManager::SetLastRelayVersionString("11.0.2.4");
  EXPECT_TRUE(Manager().IsMailboxCompatible());
  EXPECT_FALSE(Manager().ServerNeedsBrokenUrls());
  OptionsManager::SetLastRelayVersionString("");
  EXPECT_FALSE(Manager().IsMailboxCompatible());
}

}  // namespace capability_gates_test
