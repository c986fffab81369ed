// A site's masthead copies replaced while the process is killed at arbitrary moments: every
// restart finds a whole copy, the old one or the new one, that loads.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Client/Sites/Subscription/SiteMastheadCopies.h"
#include "tests/Client/Daemon/Startup/Subscribing/SiteStartupFixture.h"

namespace masthead_copy_kill_test {

using site_startup::ReadBytes;
using site_startup::Str;

namespace {

class MastheadCopyKill : public site_startup::SiteStartup {};

TEST_F(MastheadCopyKill, AReplacementKilledAtAnyMomentLeavesAWholeCopyThatLoads) {
  FileLocation const first = WriteMasthead("first.vkm", s_content->masthead);
  Site* const site = AddSiteFromMasthead(first, false);
  ASSERT_NE(site, nullptr);
  // The same site under another owner: another masthead of equal standing.
  test_relay::SiteSpec content;
  content.name = "Test Content";
  content.versions = {{1, {{"b.fxf", "content"}}}};
  std::string const other =
      test_relay::PublishSite(content, test_relay::ProgramPKI(), test_relay::RelayAddress{52311, 52312}, 15)->masthead;
  ASSERT_NE(other, s_content->masthead);
  FileLocation const second = WriteMasthead("second.vkm", other);
  FileLocation const folder = site->DataFolder();
  std::string const data(AsStringView(folder.Path()));

  int replaced = 0;
  for (int round = 0; round < 40; ++round) {
    // The child tells when it begins to replace, so that the time before the kill falls in the
    // replacements, however long a loaded machine takes to start it. Every eighth round it
    // replaces the copies once, tells, and waits to be killed: a kill after a whole replacement.
    bool const afterOne = round % 8 == 0;
    int begun[2];
    ASSERT_EQ(::pipe(begun), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(begun[0]);
      try {
        if (afterOne) {
          ReplaceSiteMastheadCopies(second, folder);
          (void)!::write(begun[1], "b", 1);
          for (;;) ::pause();
        }
        (void)!::write(begun[1], "b", 1);
        for (;;) {
          ReplaceSiteMastheadCopies(second, folder);
          ReplaceSiteMastheadCopies(first, folder);
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    ::close(begun[1]);
    char mark = 0;
    ASSERT_EQ(::read(begun[0], &mark, 1), 1) << round;
    ::close(begun[0]);
    if (!afterOne) std::this_thread::sleep_for(std::chrono::microseconds(200 + (round * 397) % 4000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child ran until it was killed; it never gave up on an error.
    ASSERT_TRUE(WIFSIGNALED(status)) << round;
    for (char const* name : {"/Masthead", "/masthead"}) {
      std::string const bytes = ReadBytes(data + name);
      EXPECT_TRUE(bytes == s_content->masthead || bytes == other) << round << name << " holds " << bytes.size();
      replaced += bytes == other ? 1 : 0;
    }
    FileLocation const copy(UTF8Ref(data + "/Masthead"));
    SiteMastheadFacts facts;
    EXPECT_NO_THROW(facts = m_loader.Load(copy, copy)) << round;
    EXPECT_EQ(Str(facts.url), s_content->gatherURL) << round;
  }
  // The kills fell at different points of the alternation; those after a whole replacement
  // found the other masthead.
  EXPECT_GE(replaced, 10);
  // The next replacement removes what killed ones left.
  masthead_files::WriteFile(data + "/Masthead.new-AbC123", "left");
  masthead_files::WriteFile(data + "/masthead.new-xYz789", "left");
  masthead_files::WriteFile(data + "/Masthead.new-kept", "not a leftover");
  ReplaceSiteMastheadCopies(first, folder);
  std::vector<std::string> names;
  for (auto const& entry : std::filesystem::directory_iterator(data)) {
    std::string const name = entry.path().filename().string();
    if (name.find(".new-") != std::string::npos) names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"Masthead.new-kept"});
}

}  // namespace

}  // namespace masthead_copy_kill_test
