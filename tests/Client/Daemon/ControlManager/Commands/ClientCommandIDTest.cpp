#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Client/Daemon/ControlManager/Commands/ClientCommandID.h"
#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"

namespace client_command_id_test {

struct NameCase {
  char const* text;
  // None: the text names no command.
  std::optional<std::uint32_t> id;
};
void PrintTo(NameCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class CommandNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CommandNames, TextToCommandIDComparesWholeNamesWithoutLetterCase) {
  NameCase const& c = GetParam();
  if (!c.id) {
    EXPECT_THROW(TextToCommandID(c.text), UnknownClientCommand);
    return;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(TextToCommandID(c.text)), *c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandNames,
    ::testing::Values(NameCase{"DownloadAvailable", 8}, NameCase{"DownloadCRC", 21},
                      NameCase{"ForceRefresh", 4}, NameCase{"ForceRefreshMV", 14},
                      NameCase{"GatherAction", 2}, NameCase{"GatherActionMV", 13}, NameCase{"GatherHash", 9},
                      NameCase{"GatherHashMV", 16}, NameCase{"Register", 7}, NameCase{"ResendReport", 12},
                      NameCase{"WakeOnLanForward", 20}, NameCase{"WakeFromDeepSleep", 22},
                      NameCase{"PushNotification", 24}, NameCase{"gatherhashmv", 16},
                      NameCase{"GATHERACTION", 2}, NameCase{"GatherHash ", std::nullopt},
                      NameCase{" GatherHash", std::nullopt}, NameCase{"", std::nullopt},
                      NameCase{"GatherHas", std::nullopt}, NameCase{"25", std::nullopt}));

TEST(CommandIDs, EveryNamedIdGoesBackToItsNameAndTheOthersHaveNone) {
  int named = 0;
  for (std::uint32_t number = 0; number <= 40; ++number) {
    auto const id = static_cast<ClientCommandID>(number);
    try {
      std::string_view const name = CommandIDToText(id);
      EXPECT_EQ(TextToCommandID(name), id) << name;
      ++named;
    } catch (UnknownClientCommand const&) {
    }
  }
  EXPECT_EQ(named, 13);
  EXPECT_EQ(CommandIDToText(ClientCommandID::WakeFromDeepSleep), "WakeFromDeepSleep");
  EXPECT_THROW(CommandIDToText(ClientCommandID::ReachabilityPing), UnknownClientCommand);
  EXPECT_STREQ(UnknownClientCommand().what(), "UnknownClientCommand");
}

TEST(CommandIDs, ADownloadIdIsTheArgumentBelowTheSecondArgument) {
  ControlCommand command;
  command.argument = 1;
  command.argument2 = 2;
  EXPECT_EQ(command.Argument64(), 8589934593u);
  command.argument = 0xFFFFFFFFu;
  command.argument2 = 0;
  EXPECT_EQ(command.Argument64(), 0xFFFFFFFFu);
}

}  // namespace client_command_id_test
