/*
 * Follows a run of the agent as a list of named steps, and tells each one once, when it is first
 * seen. MakeSteps builds the list from the sites and the action the relay publishes, so the relay
 * must be ready before a RoadSteps is made. Advance reads the client log once and puts it, with
 * the relay's records, to the steps not yet reached. Some of those checks also act: they make the
 * relay send its gather notice. Finished and Pending only read the flags that Advance sets.
 */
#include "tests/support/Road/RoadSteps.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

namespace road {

namespace {

namespace fs = std::filesystem;

// The text between the two marks on the line of the first mark at or after `from`; empty when
// either is missing.
std::string Between(std::string const& text, std::string const& open, std::string const& close,
                    std::size_t from = 0) {
  // With the marks "(version " and ")" the line "site (version 12)" gives "12". Only the first
  // opening mark is tried, and an empty result can also mean that nothing stood between the marks.
  std::size_t const at = text.find(open, from);
  if (at == std::string::npos) return {};
  std::size_t const start = at + open.size();
  std::size_t const end = text.find(close, start);
  std::size_t const line = text.find('\n', start);
  // A closing mark beyond the line's end does not count. With "\n" as the closing mark both
  // positions are equal and the text passes, but only once the line has been written to its end.
  if (end == std::string::npos || end > line) return {};
  return text.substr(start, end - start);
}

// The message files the agent keeps of the site: the regular files of its folder in the data
// folder, whatever their names, but for the agent's own ("__..." names).
std::size_t GatheredFiles(RoadAgent const& agent, std::string const& site) {
  // A folder that is missing or cannot be read sets the error code and ends the loop, so a site
  // not yet gathered counts 0 instead of throwing.
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(agent.Data("/__ZLNData/" + site), error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file() && it->path().filename().string().rfind("__", 0) != 0) ++count;
  }
  return count;
}

// The ids of the messages of a published site, from every "X-Corvane-Id" of its files.
std::vector<std::string> MessageIds(test_relay::PublishedSite const& site) {
  std::vector<std::string> ids;
  for (test_relay::PublishedEntry const& entry : site.entries) {
    // Each hit moves past the 14 characters of the header name, so the next search starts behind
    // it.
    for (std::size_t at = 0; (at = entry.bytes.find("X-Corvane-Id: ", at)) != std::string::npos;) {
      at += 14;
      // When the digits run to the end of the file the length comes out far too large, and substr
      // cuts it to what is there.
      ids.push_back(entry.bytes.substr(at, entry.bytes.find_first_not_of("0123456789", at) - at));
    }
  }
  return ids;
}

// The function gives the line to show once the step is reached, and nothing before. It runs on
// every Advance until then and not after, so one that sends a notice must bear being called often.
struct Step {
  std::string name;
  std::function<std::optional<std::string>(RoadRelay&, RoadAgent&, std::string const& log)> reached;
};

// Reached when the log names a version for this site. The file count is taken at that moment, so
// it tells what lay in the folder when the step was seen.
std::optional<std::string> Gathered(RoadAgent& agent, std::string const& log, std::string const& site) {
  std::string const version =
      Between(log, "Successful Synchronization with site '" + site + "' (version ", ")");
  if (version.empty()) return std::nullopt;
  return "gathered site " + site + " version " + version + ", " + std::to_string(GatheredFiles(agent, site)) +
         " files";
}

// The id and subject of the action site's action whose script fetches a download.
struct DemonstrationAction {
  std::string id;
  std::string subject;
};

// Takes the first file in which a line starts with "prefetch ". One file can hold several
// messages, so the id and subject are searched backwards from that line, which finds the nearest
// ones above it. An empty id means there is no such action, and MakeSteps then leaves out the
// steps about it.
DemonstrationAction FindDemonstrationAction(RoadRelay const& relay) {
  for (test_relay::PublishedEntry const& entry : relay.ActionSite().entries) {
    std::size_t const prefetch = entry.bytes.find("\nprefetch ");
    if (prefetch == std::string::npos) continue;
    std::size_t const id = entry.bytes.rfind("X-Corvane-Id: ", prefetch);
    std::size_t const subject = entry.bytes.rfind("Subject: ", prefetch);
    if (id == std::string::npos || subject == std::string::npos) continue;
    return {entry.bytes.substr(id + 14, entry.bytes.find_first_not_of("0123456789", id + 14) - id - 14),
            Between(entry.bytes, "Subject: ", "\r", subject)};
  }
  return {};
}

// The functions outlive this call, so they capture names and site pointers by value and get the
// relay and the agent as arguments. The pointers lead to the relay's own sites, so the relay must
// outlive the table.
std::vector<Step> MakeSteps(RoadRelay& relay) {
  std::vector<Step> steps;
  steps.push_back({"registration",
                   [](RoadRelay& relay, RoadAgent&, std::string const& log) -> std::optional<std::string> {
                     // Both sides must agree: the relay has recorded a registration, and the
                     // agent's log says that it succeeded.
                     if (relay.Registrations().empty() ||
                         log.find("\n   Registered with url") == std::string::npos)
                       return std::nullopt;
                     std::string const id = Between(log, "Computer id changed to ", "\n");
                     if (id.empty()) return std::nullopt;
                     return "registered as computer id " + id;
                   }});
  std::string const action = relay.ActionSite().name;
  steps.push_back({"gather of " + action, [action](RoadRelay&, RoadAgent& agent, std::string const& log) {
                     return Gathered(agent, log, action);
                   }});
  for (test_relay::PublishedSite const* site : relay.Sites()) {
    // The action site has its own gather step above and needs no subscription.
    if (site == &relay.ActionSite()) continue;
    std::string const name = site->name;
    // The subscription the action site's action makes; the relay then tells the agent that the
    // site has content, as a relay does for a site its agents have just subscribed.
    steps.push_back(
        {"subscription to " + name,
         [name, site](RoadRelay& relay, RoadAgent&, std::string const& log) -> std::optional<std::string> {
           if (log.find("Adding custom site (" + name + ")") == std::string::npos) return std::nullopt;
           // The result is not looked at, because the gather step below sends the notice again
           // while the site is missing.
           relay.NotifyGather(*site);
           return "subscribed to custom site " + name + "; the relay notified the agent";
         }});
    // Shared, because the function is const when called and may be copied, yet must remember the
    // last time. It starts at the clock's epoch and not at the notice above, so the first repeat
    // need not wait two seconds.
    auto const lastNotice = std::make_shared<std::chrono::steady_clock::time_point>();
    steps.push_back({"gather of " + name,
                     [name, site, lastNotice](RoadRelay& relay, RoadAgent& agent, std::string const& log) {
                       std::optional<std::string> const line = Gathered(agent, log, name);
                       // A notice lost before the agent listened is sent again, every two
                       // seconds, once the site is subscribed.
                       auto const now = std::chrono::steady_clock::now();
                       if (!line && log.find("Adding custom site (" + name + ")") != std::string::npos &&
                           now - *lastNotice > std::chrono::seconds(2)) {
                         *lastNotice = now;
                         relay.NotifyGather(*site);
                       }
                       return line;
                     }});
    // Read once from the published files, so the total in the line below is the number of messages
    // published, not of those reported.
    std::vector<std::string> const ids = MessageIds(*site);
    steps.push_back(
        {"evaluation of " + name,
         [name, ids](RoadRelay& relay, RoadAgent&, std::string const&) -> std::optional<std::string> {
           // Evaluated once a report carries the states of the site's messages: "+"
           // (became relevant) and "=" (still relevant) count as relevant. The
           // agent reports a custom site's messages under the action site's header.
           std::map<std::string, char> states;
           // Later reports overwrite earlier states, so the newest mark for a message wins. A
           // signed report that does not verify has an empty text and adds nothing.
           for (RoadReport const& report : relay.Reports()) {
             for (std::string const& id : ids) {
               for (char const mark : {'+', '=', '-', '!'}) {
                 // The line breaks on both sides make the match exact: "+12" is not found in
                 // "+123".
                 if (report.text.find(std::string("\r\n") + mark + id + "\r\n") != std::string::npos)
                   states[id] = mark;
               }
             }
           }
           if (states.empty()) return std::nullopt;
           std::size_t relevant = 0;
           // With the marks "+", "=" and "-" for three of four messages the line reads "2 of 4".
           for (auto const& [id, mark] : states) relevant += mark == '+' || mark == '=' ? 1 : 0;
           return std::to_string(relevant) + " of " + std::to_string(ids.size()) + " messages of " + name +
                  " relevant";
         }});
  }
  DemonstrationAction const demo = FindDemonstrationAction(relay);
  if (!demo.id.empty()) {
    std::string const tag = "action " + demo.id + " (" + demo.subject + "): ";
    // The agent's log ends its lines about an action with this mark, which ties a line to the
    // action's id.
    std::string const mark = "(action:" + demo.id + ")";
    steps.push_back(
        {"download of action " + demo.id,
         [tag, mark](RoadRelay&, RoadAgent&, std::string const& log) -> std::optional<std::string> {
           std::string const name =
               Between(log, "Command succeeded (Prefetch download manager collected file) prefetch ", " ");
           // The name is checked first. Once it is there the phrase is known to be in the log, and
           // the mark is searched from that place on.
           if (name.empty() ||
               log.find(mark, log.find("Prefetch download manager collected file")) == std::string::npos)
             return std::nullopt;
           return tag + "downloaded " + name + ", its size and hashes checked";
         }});
    steps.push_back(
        {"run of action " + demo.id,
         [tag, mark](RoadRelay&, RoadAgent&, std::string const& log) -> std::optional<std::string> {
           // The closing mark includes the action's id, so the command is taken only when its own
           // line carries it.
           std::string const command = Between(log, "Command started - ", " " + mark);
           if (command.empty()) return std::nullopt;
           return tag + "running " + command;
         }});
    steps.push_back(
        {"completion of action " + demo.id,
         [tag, mark](RoadRelay&, RoadAgent&, std::string const& log) -> std::optional<std::string> {
           if (log.find("ActionLogMessage: " + mark + " ending action") == std::string::npos)
             return std::nullopt;
           std::string const code = Between(log, "Command succeeded (Exit Code=", ")");
           // Searched from the start of this action, so that a command that failed before it does
           // not count. The step is reached either way, and only the line differs.
           if (log.find("Command failed", log.find("ActionLogMessage: " + mark + " starting action")) !=
               std::string::npos)
             return tag + "ended with a failed command (see the client log)";
           return tag + "completed with exit code " + (code.empty() ? std::string("none") : code);
         }});
  }
  // Without a demonstration action the end of any action will do.
  std::string const ended =
      demo.id.empty() ? std::string("ending action") : "ActionLogMessage: (action:" + demo.id + ") ending action";
  steps.push_back({"report",
                   [ended](RoadRelay& relay, RoadAgent&, std::string const& log) -> std::optional<std::string> {
                     // The report that followed the demonstration action's end.
                     std::size_t const at = log.rfind(ended);
                     if (at == std::string::npos) return std::nullopt;
                     if (log.find("Report posted successfully", at) == std::string::npos) return std::nullopt;
                     std::vector<RoadReport> const reports = relay.Reports();
                     // The log speaks for the agent only, so the relay must have received a report
                     // as well.
                     if (reports.empty()) return std::nullopt;
                     std::size_t results = 0;
                     // The largest number in one report, not the sum: reports with 3, 7 and 2
                     // results give 7. The verdict on the signature comes from the last report
                     // alone.
                     for (RoadReport const& report : reports) results = std::max(results, report.results.size());
                     RoadReport const& last = reports.back();
                     return "report posted (" + std::to_string(reports.size()) + " so far), " +
                            std::to_string(results) + " results, " +
                            (last.signatureVerified ? std::string("its signature verified by the relay")
                                                    : "its signature NOT verified: " + last.signatureProblem);
                   }});
  if (!demo.id.empty()) {
    std::uint64_t const id = std::stoull(demo.id);
    std::string const tag = "action " + demo.id + " (" + demo.subject + ")";
    steps.push_back({"state of action " + demo.id,
                     [id, tag](RoadRelay& relay, RoadAgent&, std::string const&) -> std::optional<std::string> {
                       // What the relay reads of the action once a report tells of its end.
                       std::string const status = ActionStatus(relay.Reports(), id);
                       // Any other state, "Running" or "Failed" among them, leaves the step open,
                       // and Finished then stays false.
                       if (status != "Completed") return std::nullopt;
                       return "the relay reads " + tag + " as " + status;
                     }});
  }
  return steps;
}

}  // namespace

struct RoadSteps::Table {
  std::vector<Step> steps;
};

// The table is fixed here, so sites published later get no steps.
RoadSteps::RoadSteps(RoadRelay& relay, RoadAgent& agent)
    : m_relay(relay), m_agent(agent), m_table(std::make_shared<Table>(Table{MakeSteps(relay)})) {}

std::vector<std::string> RoadSteps::Advance() {
  std::vector<std::string> lines;
  // One reading of the log serves all the steps of this call, so they judge the same text.
  std::string const log = m_agent.ClientLog();
  // Gives the flags their size on the first call. Later calls change nothing, and flags already
  // set are kept.
  m_reached.resize(m_table->steps.size(), false);
  // Each step is told when it is first seen, so that a later step seen first comes first.
  for (std::size_t index = 0; index < m_table->steps.size(); ++index) {
    if (m_reached[index]) continue;
    std::optional<std::string> const line = m_table->steps[index].reached(m_relay, m_agent, log);
    if (!line) continue;
    lines.push_back(*line);
    // m_lines gathers the lines of all calls in the order they were seen, while the return value
    // holds only the new ones.
    m_lines.push_back(*line);
    m_reached[index] = true;
  }
  return lines;
}

bool RoadSteps::Finished() const {
  // Before the first Advance the flags are empty and the sizes differ, which keeps all_of from
  // calling an empty list finished.
  return m_reached.size() == m_table->steps.size() &&
         std::all_of(m_reached.begin(), m_reached.end(), [](bool reached) { return reached; });
}

// Gives the first open step in the table's order, even when later ones are already reached. Before
// the first Advance that is "registration", and when nothing is open the name is empty.
std::string RoadSteps::Pending() const {
  for (std::size_t index = 0; index < m_table->steps.size(); ++index) {
    if (index >= m_reached.size() || !m_reached[index]) return m_table->steps[index].name;
  }
  return {};
}

}  // namespace road
