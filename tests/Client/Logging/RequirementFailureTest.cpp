#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Logging/RequirementFailure.h"

namespace {

class CriticalLog : public LogSink {
 public:
  explicit CriticalLog(bool writing) : m_writing(writing), m_before(SetLogSink(this)) {}
  ~CriticalLog() override { SetLogSink(m_before); }
  bool HasWriter(std::string_view level) const override { return m_writing && level == "critical"; }
  void Write(std::string_view level, std::string_view message) override {
    written.push_back(std::string(level) + ": " + std::string(message));
  }
  std::vector<std::string> written;

 private:
  bool m_writing;
  LogSink* m_before;
};

std::string Failure(char const* file, unsigned line, char const* condition) {
  try {
    ShowRequirementFailure(file, line, condition);
  } catch (RequirementFailure const& failure) {
    return std::string(AsStringView(failure.uwhat()));
  }
  return "nothing thrown";
}

TEST(RequirementFailureTest, NamesTheBaseNameInTheExceptionAndTheCriticalLog) {
  CriticalLog log(true);
  EXPECT_EQ(Failure("src/peer/f.cpp", 12, "cond"), "Requirement failure at f.cpp: 12 (cond)");
  EXPECT_EQ(Failure("C:\\build\\g.cpp", 3000, "a && b"), "Requirement failure at g.cpp: 3000 (a && b)");
  EXPECT_EQ(Failure("h.cpp", 7, "x"), "Requirement failure at h.cpp: 7 (x)");
  EXPECT_EQ(log.written, (std::vector<std::string>{"critical: REQUIREMENT FAILURE: cond (f.cpp:12)",
                                                   "critical: REQUIREMENT FAILURE: a && b (g.cpp:3000)",
                                                   "critical: REQUIREMENT FAILURE: x (h.cpp:7)"}));
}

TEST(RequirementFailureTest, ThrowsButLogsNothingWhenNobodyWritesCritical) {
  CriticalLog log(false);
  EXPECT_EQ(Failure("f.cpp", 12, "cond"), "Requirement failure at f.cpp: 12 (cond)");
  EXPECT_TRUE(log.written.empty());
}

}  // namespace
