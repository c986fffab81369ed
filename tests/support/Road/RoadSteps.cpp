#include "tests/support/Road/RoadSteps.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

namespace road {

namespace {

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The computer id the agent's options store holds; empty when none.
std::string StoredComputerId(RoadAgent const& agent) {
  std::string const plist = ReadAll(agent.Root() + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const key = plist.find("<key>ComputerId</key>");
  if (key == std::string::npos) return {};
  std::size_t const open = plist.find("<string>", key);
  std::size_t const close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return plist.substr(open + 8, close - open - 8);
}

struct Step {
  std::string name;
  std::function<std::optional<std::string>(RoadRelay&, RoadAgent&)> reached;
};

std::vector<Step> const& Steps() {
  static std::vector<Step> const steps{
      {"registration",
       [](RoadRelay& relay, RoadAgent& agent) -> std::optional<std::string> {
         std::string const id = StoredComputerId(agent);
         if (relay.Registrations().empty() || id.empty()) return std::nullopt;
         return "registered as computer id " + id;
       }},
      {"report",
       [](RoadRelay& relay, RoadAgent&) -> std::optional<std::string> {
         std::vector<RoadReport> const reports = relay.Reports();
         if (reports.empty() || reports.back().text.find("CustomSite_Demo") == std::string::npos) return std::nullopt;
         return "report posted, " + std::to_string(reports.back().results.size()) + " results";
       }},
  };
  return steps;
}

}  // namespace

RoadSteps::RoadSteps(RoadRelay& relay, RoadAgent& agent) : m_relay(relay), m_agent(agent) {}

std::vector<std::string> RoadSteps::Advance() {
  std::vector<std::string> lines;
  while (m_reached < Steps().size()) {
    std::optional<std::string> const line = Steps()[m_reached].reached(m_relay, m_agent);
    if (!line) break;
    lines.push_back(*line);
    m_lines.push_back(*line);
    ++m_reached;
  }
  return lines;
}

bool RoadSteps::Finished() const { return m_reached == Steps().size(); }

std::string RoadSteps::Pending() const { return Finished() ? std::string() : Steps()[m_reached].name; }

}  // namespace road
