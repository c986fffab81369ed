// The allow-list step of start-up over a real site store: what the options and the store
// receive for each file, and the stop with its reason and log line for a malformed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/AllowedSites/AllowedSitesFile.h"
#include "Client/Daemon/Startup/StartupAllowedSites.h"
#include "Client/Logging/Log.h"
#include "tests/Client/Daemon/Startup/LoggedSiteStoreFolder.h"

namespace startup_allowed_sites_test {

using Set = std::set<std::string>;

class RecordingOptions : public AllowedSitesOptionsPort {
 public:
  void SetLockAvailableSites(Set const& sites) override { lock = sites; }
  void SetOldLockAvailableSites(Set const& sites) override { old = sites; }
  std::optional<Set> lock;
  std::optional<Set> old;
};

struct StepCase {
  char const* label;
  std::optional<std::string> file;  // none: no file
  Set stored;                       // in the store before
  bool continues;
  std::optional<Set> lock;          // what the options' lock set receives
  Set storedAfter;                  // when it continues
  char const* logged;               // a line the log must hold, or null
};
void PrintTo(StepCase const& c, std::ostream* os) { *os << c.label; }

class AllowedSitesStep : public zln_test::LoggedSiteStoreFolder<StepCase> {
 protected:
  std::string Path() const { return m_root + "/" + kAllowedSitesFileName; }

  ControlManager m_control;
  RecordingOptions m_options;
};

TEST_P(AllowedSitesStep, RecordsTheSetOrStops) {
  StepCase const& c = GetParam();
  SiteMapHolder::RefreshAllowedSites(c.stored);
  if (c.file) std::ofstream(Path(), std::ios::binary) << *c.file;

  EXPECT_EQ(ApplyAllowedSites(Path(), m_control, m_options), c.continues);
  if (c.logged != nullptr) EXPECT_TRUE(HasLoggedLineStarting(c.logged)) << c.logged;
  if (!c.continues) {
    EXPECT_EQ(m_control.GetStoredStopReason(), 35u);
    EXPECT_FALSE(m_options.lock.has_value());
    EXPECT_FALSE(m_options.old.has_value());
    EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({}), c.stored) << "the stored set stays";
    return;
  }
  EXPECT_EQ(m_control.GetStoredStopReason(), 0u);
  EXPECT_EQ(m_options.lock, c.lock);
  EXPECT_EQ(m_options.old, std::optional<Set>(c.stored));
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({}), c.storedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AllowedSitesStep,
    ::testing::Values(
        StepCase{"TwoUrlsReplaceTheStoredSet",
                 R"({"AllowedSites":["http://a.example/","http://b.example/"]})",
                 {"http://old.example/"},
                 true,
                 Set{"http://a.example/", "http://b.example/"},
                 {"http://a.example/", "http://b.example/"},
                 nullptr},
        StepCase{"WithoutTheFileTheStoredSetEmpties", std::nullopt, {"http://old.example/"}, true, std::nullopt, {},
                 nullptr},
        StepCase{"AnEmptyObjectAllowsNone", "{}", {}, true, Set{"NONE"}, {"NONE"}, nullptr},
        StepCase{"MalformedStops", R"({"AllowedSites":[)", {"http://old.example/"}, false, std::nullopt, {},
                 "Error parsing the Allowed Sites file: the file is not valid JSON"},
        StepCase{"ANumberEntryStops", R"({"AllowedSites":[3]})", {}, false, std::nullopt, {},
                 "Error parsing the Allowed Sites file: an entry of \"AllowedSites\" is not a string."}));

}  // namespace startup_allowed_sites_test
