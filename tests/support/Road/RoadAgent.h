#pragma once
// The agent side of the road: the agent program as a child process under a system root of its
// own (ZLN_ROOT), its output in "agent-output.txt" at the top of that root, and what it left
// there: the client log, the stores of its data folder. Every wait is bounded; a child still
// running when the object goes is killed. Test support and the demonstration's.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

namespace road {

// The agent's data folder, relative to its system root.
inline constexpr char kAgentDataFolder[] = "/var/lib/Zelnor/ZLN Agent";

// Settings by section ("Client", "CustomSites", ...), each name with its value.
using SettingSections = std::map<std::string, std::map<std::string, std::string>>;

// The client settings of a quick road: a report as soon as something changed.
SettingSections QuickRoadSettings();
// Both, the second's values winning.
SettingSections Merged(SettingSections first, SettingSections const& second);

class RoadAgent {
 public:
  // The root must be an absolute folder; it is made when missing. The program is
  // ZLNAgentUnderTest (its built-in root read from the system root, see RoadRelay::PrepareRoot).
  RoadAgent(std::string program, std::string root);
  ~RoadAgent();
  RoadAgent(RoadAgent const&) = delete;
  RoadAgent& operator=(RoadAgent const&) = delete;

  // Starts the program (again, after it ended) with the variables added to its environment
  // (ZLN_ROOT and PATH are set; the caller's ASAN_OPTIONS and UBSAN_OPTIONS pass). Throws
  // std::runtime_error when it is running already or cannot be started.
  void Start(std::map<std::string, std::string> const& environment = {});
  bool Running();
  pid_t Pid() const { return m_child; }
  // Sends the signal and waits for the end; the exit status (128 + the signal for a child the
  // signal ended), or -1 when it did not end within the limit (it is then killed).
  int Stop(int signal, std::chrono::milliseconds limit);
  // SIGKILL and the wait for its end.
  void Kill();
  // The exit status once the child ended within the limit; -1 otherwise (it keeps running).
  int WaitForEnd(std::chrono::milliseconds limit);

  // Writes the agent's options store with these settings, as an installation's settings file
  // would give them, before its first start. Throws std::runtime_error once the store exists.
  void WriteSettings(SettingSections const& sections) const;

  std::string const& Root() const { return m_root; }
  // The data folder, or a path in it ("/__ZLNData/__Global/ActionHistory.db").
  std::string Data(std::string const& relative = "") const;
  // Every client log of the data folder in name order, without carriage returns.
  std::string ClientLog() const;
  // What the program wrote on its standard output and error.
  std::string Output() const;
  // Whether the text reached the client log within the limit; false at once when the child
  // ends first.
  bool WaitForLog(std::string const& text, std::chrono::milliseconds limit);

 private:
  std::string m_program;
  std::string m_root;
  pid_t m_child = -1;
  int m_lastStatus = -1;
};

}  // namespace road
