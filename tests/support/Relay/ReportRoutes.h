#pragma once
// The stand-in relay's report program: every POST to its path is kept with its headers and
// answered with "x-zelnor-itclient-status: 1", unless a fault is set: the header left out, a
// status of 0, HTTP 500, or no answer at all until the relay stops. Test support only.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

// The agent's default report path, as the relay matches it (lower case).
inline constexpr char kReportPath[] = "/cgi-bin/znenterprise/postresults.exe";

enum class ReportFault { None, NoStatusHeader, StatusZero, ServerError, Stall };

class ReportRoutes {
 public:
  explicit ReportRoutes(TestRelay& relay, std::string const& path = kReportPath);
  ~ReportRoutes();
  ReportRoutes(ReportRoutes const&) = delete;
  ReportRoutes& operator=(ReportRoutes const&) = delete;

  void SetFault(ReportFault fault);
  // The posts received, in order.
  std::vector<RecordedRequest> Posts() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace test_relay
