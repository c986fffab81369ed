#pragma once
// The agent's own storage in a folder of the test's own, with the client log kept in memory.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Logging/Log.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace zln_test {

template <typename Param>
class LoggedSiteStoreFolder : public SiteStoreFolder, public ::testing::WithParamInterface<Param> {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
  }
  void TearDown() override {
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }
  // Whether a line of the log begins with the text.
  bool HasLoggedLineStarting(std::string const& text) const {
    for (std::string const& line : m_log->debug)
      if (line.rfind(text, 0) == 0) return true;
    return false;
  }

  std::unique_ptr<FakeEnvironment> m_log;
};

}  // namespace zln_test
