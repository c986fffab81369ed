#pragma once
// The steps of the agent's road, told from what the agent and the relay leave behind: the
// registration the relay answered, each site gathered (a custom site once the action site's
// action subscribed it, the relay then notifying the agent as a relay does), the messages
// evaluated, the demonstration action downloaded, run and completed, and the report that
// followed. Each step becomes one line to print when it is first seen (a step is looked for in
// every call, so the lines come in the order the steps happened). Test support and the
// demonstration's.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace road {

class RoadAgent;
class RoadRelay;

class RoadSteps {
 public:
  // Both must outlive the object.
  RoadSteps(RoadRelay& relay, RoadAgent& agent);

  // Looks again; the lines of the steps reached since the last call, in the road's order.
  std::vector<std::string> Advance();
  // Every step was seen: the report after the action's end reached the relay.
  bool Finished() const;
  // The name of the first step of the road not seen yet ("registration", "gather of
  // actionsite", ...); empty once finished.
  std::string Pending() const;
  // Every line so far.
  std::vector<std::string> const& Lines() const { return m_lines; }

 private:
  struct Table;

  RoadRelay& m_relay;
  RoadAgent& m_agent;
  std::shared_ptr<Table> m_table;
  std::vector<bool> m_reached;
  std::vector<std::string> m_lines;
};

}  // namespace road
