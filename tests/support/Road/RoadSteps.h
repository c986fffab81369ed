#pragma once
// The steps of the agent's road, told from what the agent and the relay leave behind: the
// registration the relay answered, each site gathered, the messages evaluated, the action
// downloaded, run and completed, and the report posted. Each step becomes one line to print
// when it is first seen; the steps come in the road's order. Test support and the
// demonstration's.

#include <cstddef>
#include <string>
#include <vector>

namespace road {

class RoadAgent;
class RoadRelay;

class RoadSteps {
 public:
  // Both must outlive the object.
  RoadSteps(RoadRelay& relay, RoadAgent& agent);

  // Looks again; the lines of the steps reached since the last call.
  std::vector<std::string> Advance();
  // The report with the analysis's results reached the relay.
  bool Finished() const;
  // The name of the first step not reached yet ("registration", "gather of actionsite", ...);
  // empty once finished.
  std::string Pending() const;
  // Every line so far.
  std::vector<std::string> const& Lines() const { return m_lines; }

 private:
  RoadRelay& m_relay;
  RoadAgent& m_agent;
  std::size_t m_reached = 0;
  std::vector<std::string> m_lines;
};

}  // namespace road
