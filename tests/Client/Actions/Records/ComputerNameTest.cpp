/*
 * Checks ComputerName against files written under the test's own system root: a pretty name from
 * machine-info, or else the configured hostname file. The host name is compared with what the
 * kernel reports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Client/Actions/Records/ComputerName.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace computer_name_test {

namespace {

class ComputerNameTest : public zln_test::RecordsFolder {};

TEST_F(ComputerNameTest, TakesTheGivenNameAndTheKernelsHostName) {
  std::filesystem::create_directories(m_root + "/etc");
  WriteFile(m_root + "/etc/machine-info", "PRETTY_HOSTNAME=\"Front Desk \xC3\xA9\"\n");
  MacintoshPlatform::ComputerName const names;
  EXPECT_EQ(std::string(AsStringView(names.Name())), "Front Desk \xC3\xA9");
  char host[1024] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if a
  // long name fills the rest.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(std::string(AsStringView(names.HostName())), host);
}

TEST_F(ComputerNameTest, WithoutAGivenNameTheConfiguredHostNameServes) {
  std::filesystem::create_directories(m_root + "/etc");
  WriteFile(m_root + "/etc/hostname", "desk-12\n");
  EXPECT_EQ(std::string(AsStringView(MacintoshPlatform::ComputerName().Name())), "desk-12");
}

}  // namespace

}  // namespace computer_name_test
