#pragma once
// Sites with message files on disk, an advice pool over the test's advice list on a clock the
// test moves, and the debug log in a file the test reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "tests/Client/Evaluation/Background/EvaluationDoubles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace zln_test {

// The clock of the pools the tests make: every reading is a microsecond later, so that a slice
// of length 0 ends after its first chunk; tests move it further.
inline TimeMark& WalkerNow() {
  static TimeMark now(1'000'000'000);
  return now;
}
inline TimeMark WalkerClock() { return WalkerNow() = WalkerNow() + TimeInterval(1); }

class WalkerFolder : public AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_logEnvironment = std::make_unique<FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_logEnvironment.get());
    EMsg::Configure(2000, 1 << 22, FileLocation(UTF8Ref(m_root + "/emsg.log")));
    m_pool = std::make_unique<AdvicePool>(*m_list, &WalkerClock);
    AdviceList::SetPoolIdle(m_pool.get());
  }
  void TearDown() override {
    AdviceList::SetPoolIdle(nullptr);
    m_pool.reset();
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    AdviceListFolder::TearDown();
  }

  // A message file in the site's folder; the site owns it.
  MessageFile* SiteFileIn(Site* site, std::string const& name, std::string const& bytes) {
    FileLocation const location = site->SiteFolder().Relative(UTF8Ref(name));
    WriteAt(location, bytes);
    return new MessageFile(*site, location);
  }
  static std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }
  static void WriteAt(FileLocation const& location, std::string const& bytes) {
    std::ofstream out(PathOf(location), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // One slice of a whole pass's length.
  bool Slice(TimeInterval length = TimeInterval::FromSeconds(3600)) {
    WalkerNow() = WalkerNow() + TimeInterval(1000);
    return m_pool->DoBackgroundAdviceEvaluation(length);
  }
  // Slices until the walker stands at the first site again; the slices it took.
  // Two seconds later a new cycle begins, as the evaluation manager marks it: files evaluated
  // in the last one are due again, their period being a second.
  void NewCycle() {
    WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(2);
    EasyBackgroundReceiver::UpdateChangeTime(m_pool->Evaluation().BackgroundTime());
  }
  int Cycle(int bound = 100) {
    NewCycle();
    int slices = 0;
    do {
      Slice();
      ++slices;
    } while (!m_pool->BackGroundAdviceEvaluationAtFirstSite() && slices < bound);
    return slices;
  }
  // Short slices until the walker reads the file; false when it never does.
  bool SliceUntilAt(MessageFile* file, int bound = 100) {
    for (int i = 0; i < bound; ++i) {
      if (m_pool->Evaluation().CurrentFile() == file && m_pool->MergeInProgress() == false &&
          !m_pool->BackGroundAdviceEvaluationAtFirstSite())
        return true;
      Slice(TimeInterval(0));
    }
    return false;
  }
  std::string DebugLog() const {
    std::ifstream in(m_root + "/emsg.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::size_t Count(std::string const& text, std::string const& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }

  InstalledServices m_services;
  std::unique_ptr<FakeEnvironment> m_logEnvironment;
  std::unique_ptr<AdvicePool> m_pool;
};

}  // namespace zln_test
