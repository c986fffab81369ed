#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "Client/Relays/Registration/RelayChain/RelayChainMessage.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Relays/Registration/RegistrationDoubles.h"

namespace relay_chain_log_test {

using MacintoshPlatform::OptionsManager;
using registration_doubles::RegistrationFixture;
namespace fs = std::filesystem;

// The fake client-log clock reads 5 March 2026 13:04:05 -0800.
constexpr char kStamp[] = "At 13:04:05 -0800";
constexpr char kToday[] = "20260305.txt";

class RelayChainFixture : public RegistrationFixture {
 protected:
  void SetUp() override {
    RegistrationFixture::SetUp();
    OptionsManager::SetComputerId(4711);
    m_folder = std::string(AsStringView(StoragePath::GetRelayChainLocation().Path()));
  }
  std::string Folder(std::string const& name = "") const { return name.empty() ? m_folder : m_folder + "/" + name; }
  std::string ReadFile(std::string const& name) const {
    std::ifstream in(Folder(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Touch(std::string const& name) const { std::ofstream(Folder(name)) << "old\n"; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(m_folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  void Write(std::string const& chain, bool success, bool relay) {
    Manager().ManageRelayChain(UTF8Ref(chain), success, relay);
  }

  std::string m_folder;
};

struct LineCase {
  char const* name;
  char const* chain;
  bool success;
  bool relay;
  char const* line;  // after the timestamp
};
void PrintTo(LineCase const& c, std::ostream* out) { *out << c.name; }

class RelayChainLine : public RelayChainFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RelayChainLine, EndsTheChainWithThisAgent) {
  LineCase const& c = GetParam();
  Write(c.chain, c.success, c.relay);
  EXPECT_EQ(ReadFile(kToday), std::string(kStamp) + c.line + "\n");
  EXPECT_EQ(DebugLogged("RelayChain: Unexpected error"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RelayChainLine,
    ::testing::Values(
        LineCase{"FailedTransfer", "GetURL failed", false, false, " - F - GetURL failed - c:4711(desk-12)"},
        LineCase{"NoChain", "", true, false, " - S - N/A"},
        LineCase{"NoChainAsRelay", "", false, true, " - F - N/A"},
        LineCase{"Chain", "s:1(srv) - r:2(relay)", true, false, " - S - s:1(srv) - r:2(relay) - c:4711(desk-12)"},
        LineCase{"ChainRejected", "s:1(srv) - r:2(relay)", false, false,
                 " - F - s:1(srv) - r:2(relay) - c:4711(desk-12)"},
        LineCase{"ChainAsRelay", "s:1(srv) - r:2(relay)", true, true,
                 " - S - s:1(srv) - r:4711(desk-12) - c:4711(desk-12)"},
        LineCase{"ServerOnlyAsRelay", "s:1(srv)", true, true, " - S - r:4711(desk-12) - c:4711(desk-12)"},
        LineCase{"ChainWithoutNodeAsRelay", "GetURL failed", false, true,
                 " - F - GetURL failed - r:4711(desk-12) - c:4711(desk-12)"},
        LineCase{"ColonFirstAsRelay", ":1(srv)", true, true, " - S - :1(srv) - r:4711(desk-12) - c:4711(desk-12)"},
        LineCase{"LineBreaksInTheChain", "s:1(srv)\r\nAt 00:00:00 -0800 - S - forged", true, false,
                 " - S - s:1(srv)  At 00:00:00 -0800 - S - forged - c:4711(desk-12)"}),
    [](::testing::TestParamInfo<LineCase> const& info) { return std::string(info.param.name); });

class RelayChainLog : public RelayChainFixture {};

TEST_F(RelayChainLog, AttemptsOfOneDayShareAFileAndTheNextDayStartsOne) {
  Write("GetURL failed", false, false);
  OptionsManager::SetComputerId(99);
  Write("s:1(srv)", true, false);
  std::string const today = std::string(kStamp) + " - F - GetURL failed - c:4711(desk-12)\n" + kStamp +
                            " - S - s:1(srv) - c:99(desk-12)\n";
  EXPECT_EQ(ReadFile(kToday), today);

  m_log->now = TimeObject(DateRecord{6, Month::March, 2026}, TimeOfDay{0, 0, 1}, TimeZone(-8 * 3600));
  Write("", true, false);
  EXPECT_EQ(ReadFile("20260306.txt"), "At 00:00:01 -0800 - S - N/A\n");
  EXPECT_EQ(ReadFile(kToday), today);
}

TEST_F(RelayChainLog, DetailedTimestampsGiveTheFullTime) {
  m_log->detailed = true;
  Write("s:1(srv)", true, false);
  EXPECT_EQ(ReadFile(kToday), "Thu, 05 Mar 2026 13:04:05 -0800 - S - s:1(srv) - c:4711(desk-12)\n");
}

TEST_F(RelayChainLog, ADayOfRetentionKeepsOnlyTodayAndWhatIsNoDatedFile) {
  StoreSetting("_ZLNClient_Relay_Chain_Days", "0");
  Touch("20260304.txt");
  Touch("20250101.txt");
  Touch(kToday);
  Touch("notes.txt");
  Touch("20260301.log");
  fs::create_directory(Folder("20200102.txt"));
  // A link with a date for a name, to a file outside the folder: neither is touched.
  std::string const outside = m_root + "/outside.txt";
  std::ofstream(outside) << "keep\n";
  ASSERT_EQ(::symlink(outside.c_str(), Folder("20200101.txt").c_str()), 0);

  Write("", true, false);

  EXPECT_EQ(Names(), (std::set<std::string>{kToday, "notes.txt", "20260301.log", "20200102.txt", "20200101.txt"}));
  EXPECT_EQ(ReadFile(kToday), std::string("old\n") + kStamp + " - S - N/A\n");
  EXPECT_TRUE(fs::is_symlink(Folder("20200101.txt")));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(RelayChainLog, TheDefaultKeepsTenDays) {
  Touch("20260223.txt");  // ten days before today
  Touch("20260222.txt");  // eleven
  Write("", true, false);
  EXPECT_EQ(Names(), (std::set<std::string>{kToday, "20260223.txt"}));
}

TEST_F(RelayChainLog, ALinkInPlaceOfTodaysFileIsNotWrittenThrough) {
  std::string const outside = m_root + "/target.txt";
  std::ofstream(outside) << "keep\n";
  ASSERT_EQ(::symlink(outside.c_str(), Folder(kToday).c_str()), 0);
  EXPECT_NO_THROW(Write("", true, false));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
  EXPECT_EQ(DebugLogged("RelayChain: Unexpected error:  "), 1);
}

TEST_F(RelayChainLog, AnUnwritableFolderLeavesOneDebugLineAndNoException) {
  fs::remove_all(Folder());
  std::ofstream(Folder()) << "not a folder\n";
  EXPECT_NO_THROW(Write("s:1(srv)", true, false));
  EXPECT_EQ(DebugLogged("RelayChain: Unexpected error:  "), 1);
  std::ifstream in(Folder());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder\n");
}

TEST_F(RelayChainLog, WithoutTheClientLogNothingIsWritten) {
  Log::SetEnvironment(nullptr);
  EXPECT_NO_THROW(Write("s:1(srv)", true, false));
  EXPECT_EQ(DebugLogged("RelayChain: Unexpected error:  "), 1);
  EXPECT_TRUE(Names().empty());
}

TEST(RelayChainNode, IsTagIdAndName) {
  RelayChainMessage const message("build-7");
  EXPECT_EQ(AsStringView(message.RelayChainNode(UTF8Ref("s"), 0).Ref()), "s:0(build-7)");
  EXPECT_EQ(AsStringView(message.RelayChainNode(UTF8Ref("c"), 18446744073709551615u).Ref()),
            "c:18446744073709551615(build-7)");
}

TEST(RelayChainNode, AChainKeepsAtMostItsBoundAndOneLine) {
  RelayChainMessage const message("desk\n12");
  std::string const chain(RelayChainMessage::kMaximumChainBytes + 100, 'x');
  EXPECT_EQ(message.ChainText(chain, false, 7),
            std::string(RelayChainMessage::kMaximumChainBytes, 'x') + " - c:7(desk 12)");
  EXPECT_EQ(message.ChainText(std::string("s:1(a)\0b", 8), false, 7), "s:1(a) b - c:7(desk 12)");
}

}  // namespace relay_chain_log_test
