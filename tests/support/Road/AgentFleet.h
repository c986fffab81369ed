#pragma once
// A fleet of agent programs sharing one download: each agent in a network namespace of its own on
// one bridge with the stand-in relay, each with its own system root, registration and client
// credentials under the relay's client authority. The action site holds one action whose script
// downloads one file and then sets a client setting that the action's relevance asks for, so that
// an agent that ran it is done with it. The agents register in a first run, get their
// credentials, then start again with the file released on the relay and share it: one fetches it
// from the relay, the others from their peers. What the run shows is read from the relay's side
// (the GETs of the file, every agent's state as the relay reads its reports) and from each
// agent's process and namespace (peak memory, processor time, the UDP datagrams of its namespace,
// the peer fetches its download jobs tried). Runs inside a network namespace of the caller's
// (test_support::RunInNetworkNamespace). Test support and the benchmarks'.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "tests/support/NamespaceBridge.h"
#include "tests/support/Relay/ActionMessages.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"

namespace agent_fleet {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint64_t kActionId = 31;
// The agent's download path on its relay.
inline constexpr char kMirrorPath[] = "znmirror/downloads";
// The listen port the stand-in relay's registration hands out.
inline constexpr std::uint16_t kListenPort = 52311;
// The client setting the action sets once its download is there; its relevance asks for it.
inline constexpr char kDoneSetting[] = "ZLNFleetDone";

// What a run hands to a guest of the bridge (a lying peer, say) before the agents' second start.
struct FleetGuest {
  test_support::NamespaceBridge const& bridge;
  // The bridge member kept for the guest.
  int member;
  test_relay::TestRelay& relay;
  // The relay's client authority the agents' credentials come from.
  test_relay::Identity const& authority;
  // The bytes of the file the action downloads.
  std::string const& file;
};

struct FleetOptions {
  std::string program;
  // With it a member of the bridge is kept for a guest, which this starts once the agents have
  // their credentials; a problem it answers ends the run. `guestEnds` is called once the agents
  // have stopped, while the bridge still stands.
  std::function<std::string(FleetGuest const&)> guest;
  std::function<void()> guestEnds;
  std::size_t fileBytes = 200000;
  // The bridge's name and the subnet's first three numbers.
  std::string bridge = "zlnfl";
  std::string subnet = "10.79.1";
  std::chrono::seconds loopBound{90};
  std::chrono::seconds doneBound{150};
  // Where the figures go, one line each (FleetFigures); none when empty.
  std::string figuresPath;
};

inline std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(std::string const& path, std::string const& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Hex(unsigned char const* bytes, std::size_t length) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

inline std::string Sha1(std::string const& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  ::SHA1(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
  return Hex(digest, sizeof digest);
}

inline std::string Sha256(std::string const& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
  return Hex(digest, sizeof digest);
}

// The file the action downloads: the same bytes every run.
inline std::string SharedFile(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// The agents' system roots: temporary folders made under the temporary folder, removed with
// the object unless ZLN_KEEP_TEST_ROOT is set. Fewer than asked for when one could not be made.
class FleetRoots {
 public:
  FleetRoots(std::size_t count, std::string const& prefix) {
    for (std::size_t i = 0; i < count; ++i) {
      std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) return;
      m_paths.push_back(fs::canonical(pattern).string());
    }
  }
  ~FleetRoots() {
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) return;
    for (std::string const& root : m_paths) fs::remove_all(root, ignored);
  }
  FleetRoots(FleetRoots const&) = delete;
  FleetRoots& operator=(FleetRoots const&) = delete;
  std::vector<std::string> const& Paths() const { return m_paths; }

 private:
  std::vector<std::string> m_paths;
};

// The settings of an agent of the fleet: peer sharing on, the election waiting the least it may
// for answers, reports following each other within seconds, the peer sharing, download job and
// debug logs in the root.
inline road::SettingSections FleetSettings(std::string const& root) {
  return {{"Client",
           {{"_ZLNClient_Kintra_Enabled", "1"},
            {"_ZLNClient_Kintra_ResponseTimeoutSeconds", "5"},
            {"_ZLNClient_Kintra_DebugOutPath", root + "/kintra.log"},
            {"_ZLNClient_JobThread_DebugOutPath", root + "/jobs.log"},
            {"_ZLNClient_Report_MinimumInterval", "5"},
            {"_ZLNClient_EMsg_Detail", "10000"},
            {"_ZLNClient_EMsg_File", root + "/debug.log"}}}};
}

// The action's message file: the action downloads the file by its hashes and size from the URL
// the relay mirrors, then records that it ran in a client setting, which ends its relevance.
inline std::string FleetActionFile(std::string const& siteURL, std::string const& fileURL, std::string const& file,
                                   std::string const& relevance) {
  std::string const script = "prefetch shared.bin sha1:" + Sha1(file) + " size:" + std::to_string(file.size()) + " " +
                             fileURL + " sha256:" + Sha256(file) + "\r\nsetting \"" + kDoneSetting +
                             "\"=\"yes\" on \"{now}\" for client\r\n";
  return test_relay::MessageFile(
      {test_relay::SourceMessage(), test_relay::ActionMessage(kActionId, siteURL, script, relevance)});
}

// Whether a TCP connection to the address and port is accepted.
inline bool Listens(std::string const& address, std::uint16_t port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  bool const connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return connected;
}

// The computer id the options store of the root holds; 0 when none.
inline std::uint64_t StoredComputerId(std::string const& root) {
  std::string const plist = ReadFile(root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const key = plist.find("<key>ComputerId</key>");
  if (key == std::string::npos) return 0;
  std::size_t const open = plist.find("<string>", key);
  std::size_t const close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return 0;
  return std::strtoull(plist.substr(open + 8, close - open - 8).c_str(), nullptr, 10);
}

inline std::size_t Occurrences(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

inline std::string Tail(std::string const& text, std::size_t length = 4000) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

// The sum of a process's user and system time in seconds and its peak resident size in KiB, as
// /proc gives them while it runs.
inline double ProcessorSeconds(pid_t pid) {
  std::string const stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t const close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

inline long PeakKilobytes(pid_t pid) {
  std::string const status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t const at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// The UDP datagrams a namespace received and sent over IPv4 and IPv6 ("Udp: InDatagrams ...
// OutDatagrams" of its /proc/net/snmp and "Udp6InDatagrams", "Udp6OutDatagrams" of its
// /proc/net/snmp6, read in it).
struct Datagrams {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
};

inline Datagrams NamespaceDatagrams(test_support::NamespaceBridge const& bridge, int member, std::string const& scratch) {
  bridge.RunIn(member, "cat /proc/net/snmp /proc/net/snmp6 > \"" + scratch + "\"");
  std::istringstream lines(ReadFile(scratch));
  std::string names;
  std::string values;
  Datagrams counted;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    std::uint64_t value = 0;
    if (line.rfind("Udp6InDatagrams", 0) == 0 && words >> name >> value) counted.in += value;
    if (line.rfind("Udp6OutDatagrams", 0) == 0 && words >> name >> value) counted.out += value;
    if (line.rfind("Udp: ", 0) != 0) continue;
    if (names.empty())
      names = line;
    else
      values = line;
  }
  std::istringstream n(names);
  std::istringstream v(values);
  for (std::string name, value; n >> name && v >> value;) {
    if (name == "InDatagrams") counted.in += std::strtoull(value.c_str(), nullptr, 10);
    if (name == "OutDatagrams") counted.out += std::strtoull(value.c_str(), nullptr, 10);
  }
  return counted;
}

struct AgentOutcome {
  std::uint64_t computerId = 0;
  // The action's state as the relay reads the agent's latest report that carries it.
  std::string status;
  // Seconds from the agents' second start to the first report the relay read "Completed" in;
  // negative when none did.
  double completedSeconds = -1;
  long peakKilobytes = 0;
  double processorSeconds = 0;
  // The UDP datagrams its namespace received and sent from its second start to the end.
  std::uint64_t datagramsIn = 0;
  std::uint64_t datagramsOut = 0;
  // The peer fetches its download jobs tried (the relay of the fleet is reached over HTTP, every
  // peer over HTTPS).
  std::size_t peerAttempts = 0;
};

struct FleetOutcome {
  // What went wrong, empty when nothing did.
  std::string problems;
  int served = 0;
  std::uint64_t relayBytes = 0;
  double fileBytes = 0;
  std::vector<AgentOutcome> agents;
};

// One line per figure: "served N", "relay-bytes N", "file-bytes N", then one "agent" line per
// agent with its id, completion seconds, peak KiB, processor seconds, datagrams, peer attempts
// (received, sent) and status.
inline std::string FleetFigures(FleetOutcome const& outcome) {
  std::ostringstream out;
  out << "served " << outcome.served << "\nrelay-bytes " << outcome.relayBytes << "\nfile-bytes "
      << std::uint64_t(outcome.fileBytes) << "\n";
  for (AgentOutcome const& agent : outcome.agents)
    out << "agent " << agent.computerId << " " << agent.completedSeconds << " " << agent.peakKilobytes << " "
        << agent.processorSeconds << " " << agent.datagramsIn << " "
        << agent.datagramsOut << " " << agent.peerAttempts << " "
        << (agent.status.empty() ? "-" : agent.status) << "\n";
  return out.str();
}

inline FleetOutcome ReadFleetFigures(std::string const& text) {
  FleetOutcome outcome;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "served") words >> outcome.served;
    if (kind == "relay-bytes") words >> outcome.relayBytes;
    if (kind == "file-bytes") words >> outcome.fileBytes;
    if (kind == "agent") {
      AgentOutcome agent;
      words >> agent.computerId >> agent.completedSeconds >> agent.peakKilobytes >> agent.processorSeconds >>
          agent.datagramsIn >> agent.datagramsOut >> agent.peerAttempts >> agent.status;
      outcome.agents.push_back(agent);
    }
  }
  return outcome;
}

// An action site on the relay whose actions file holds the source message alone.
inline test_relay::PublishedSite const& AddSourceOnlyActionSite(test_relay::TestRelay& relay) {
  test_relay::SiteSpec action;
  action.name = "actionsite";
  action.kind = test_relay::SiteKind::Action;
  action.versions = {{1, {{"actions.vkf", test_relay::MessageFile({test_relay::SourceMessage()})}}}};
  action.ownerSigned = {"actions.vkf"};
  return relay.AddSite(action);
}

// Writes into the agent's system root what an installation of the relay's deployment gives an
// agent of the fleet: the action site's masthead, the relay's root and registrar as the built-in
// ones, a process folder and the fleet's settings (with `more`, whose values win).
inline void PrepareFleetRoot(test_relay::TestRelay& relay, test_relay::PublishedSite const& site,
                             road::RoadAgent const& agent, road::SettingSections const& more = {}) {
  std::string const& root = agent.Root();
  fs::create_directories(agent.Data());
  fs::copy_file(relay.MastheadFile(site), agent.Data("/actionsite.avkm"), fs::copy_options::overwrite_existing);
  fs::copy_file(relay.RootCertificateFile(), root + "/built-in-root.pem", fs::copy_options::overwrite_existing);
  fs::copy_file(relay.RegistrarFile(test_relay::SiteKind::Action), root + "/built-in-registrar.pem",
                fs::copy_options::overwrite_existing);
  fs::create_directories(root + "/proc/1");
  std::ofstream(root + "/proc/1/comm") << "init\n";
  agent.WriteSettings(road::Merged(FleetSettings(root), more));
}

// Runs the fleet over the roots (absolute folders, one per agent, made beforehand). Every wait
// is bounded.
inline FleetOutcome RunFleet(std::vector<std::string> const& roots, FleetOptions const& options) {
  FleetOutcome outcome;
  std::string& problems = outcome.problems;
  auto expect = [&problems](bool ok, std::string const& what) {
    if (!ok) problems += what + "\n";
  };
  std::size_t const count = roots.size();
  test_support::NamespaceBridge bridge(options.bridge, options.subnet);
  std::vector<int> members;
  for (std::size_t i = 0; i < count; ++i) members.push_back(bridge.AddMember());
  int const guestMember = options.guest ? bridge.AddMember() : -1;
  if (!bridge.Failure().empty()) {
    problems = "refused: " + bridge.Failure();
    return outcome;
  }

  test_relay::TestRelay relay(bridge.BridgeAddress(), bridge.BridgeAddress());
  test_relay::RegistrationRoutes registration(relay);
  test_relay::ReportRoutes reports(relay);
  std::string const file = SharedFile(options.fileBytes);
  outcome.fileBytes = double(file.size());
  std::string const fileURL = "http://origin.example/downloads/shared.bin";
  // The relay's mirror of the action's files at the agent's own mirror path: the answer that it
  // holds them (one byte) and the file, each GET of it and the bytes sent counted.
  std::string const mirror = std::string("/") + kMirrorPath + "/" + std::to_string(kActionId);
  auto filesHeld = std::make_shared<std::atomic<bool>>(true);
  relay.AddRoute(mirror + "/0", [filesHeld](test_relay::RecordedRequest const&) {
    test_relay::RouteReply reply;
    reply.body = *filesHeld ? "00" : "1";
    return reply;
  });
  auto served = std::make_shared<std::atomic<int>>(0);
  auto bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  relay.AddRoute(mirror + "/1", [file, served, bytes](test_relay::RecordedRequest const& request) {
    test_relay::RouteReply reply;
    if (request.method == "GET") {
      ++*served;
      *bytes += file.size();
    }
    reply.body = file;
    return reply;
  });

  test_relay::SiteSpec action;
  action.name = "actionsite";
  action.kind = test_relay::SiteKind::Action;
  std::string const siteURL = relay.HttpBase() + "/sites/actionsite";
  std::string const relevance = std::string("not exists setting \"") + kDoneSetting + "\" of client";
  action.versions = {{1, {{"actions.vkf", FleetActionFile(siteURL, fileURL, file, relevance)}}}};
  action.ownerSigned = {"actions.vkf"};
  action.mastheadHeaders = {"x-zln-mirror-download-url: " + relay.HttpBase() + "/" + kMirrorPath};
  test_relay::PublishedSite const& site = relay.AddSite(action);
  if (site.gatherURL != siteURL) {
    problems = "the site's URL is " + site.gatherURL + ", not " + siteURL;
    return outcome;
  }

  std::vector<std::unique_ptr<road::RoadAgent>> agents;
  for (std::string const& root : roots) {
    agents.push_back(std::make_unique<road::RoadAgent>(options.program, root));
    PrepareFleetRoot(relay, site, *agents.back());
  }

  std::vector<pid_t> pids(count, -1);
  auto start = [&](std::size_t i) {
    pids[i] = bridge.Start(members[i], {options.program},
                           {"ZLN_ROOT=" + roots[i], "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"},
                           roots[i] + "/out");
    return pids[i] > 0;
  };
  auto awaitLog = [&](std::size_t i, std::string const& text, std::size_t times) {
    auto const deadline = Clock::now() + options.loopBound;
    while (Clock::now() < deadline && Occurrences(agents[i]->ClientLog(), text) < times)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Occurrences(agents[i]->ClientLog(), text) >= times;
  };

  // The first run registers each agent: the relay names its computer id. Each registration
  // tries the relay's key exchange, which only a time-out ends; the agent is stopped once the
  // loop's first registration has selected the relay again. The relay holds the files back.
  for (std::size_t i = 0; i < count; ++i)
    if (!start(i)) {
      problems = "agent " + std::to_string(i) + " could not be started";
      return outcome;
    }
  std::vector<std::uint64_t> ids(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    expect(awaitLog(i, "Entering Service Loop.", 1), "agent " + std::to_string(i) + " did not reach its service loop");
    expect(awaitLog(i, "Relay selected:", 2), "agent " + std::to_string(i) + " did not register again from its loop");
  }
  for (std::size_t i = 0; i < count; ++i) {
    int const status = bridge.Stop(pids[i], SIGTERM, 10000);
    expect(status == 0, "agent " + std::to_string(i) + " ended its first run with status " + std::to_string(status));
    ids[i] = StoredComputerId(roots[i]);
    expect(ids[i] != 0, "agent " + std::to_string(i) + " stored no computer id");
  }
  if (!problems.empty()) return outcome;
  // The credentials the relay's key exchange would hand out: a client certificate naming the
  // agent's computer id under the relay's client authority below the root the masthead trusts.
  test_relay::Identity const authority = relay.PKI().MakeClientAuthority(699);
  std::vector<std::string> issued;
  for (std::size_t i = 0; i < count; ++i) {
    road::RoadAgent const& agent = *agents[i];
    test_relay::Identity const credentials = test_relay::RelayPKI::MakeClientCertificate(authority, ids[i], long(700 + i));
    issued.push_back(test_relay::CertificatePEM(credentials.certificate.Get()));
    WriteFile(agent.Data("/KeyStorage/__ClientCertificate.crt"), issued.back());
    WriteFile(agent.Data("/KeyStorage/__ClientCACertificate.crt"), test_relay::CertificatePEM(authority.certificate.Get()));
    WriteSecurePrivateKey(credentials.key.Get(), FileLocation(UTF8Ref(agent.Data("/KeyStorage/__ClientKey.pvk"))),
                          true);
    fs::remove_all(agent.Data("/__ZLNData/__Global/Logs"));
  }
  if (options.guest) {
    problems = options.guest(FleetGuest{bridge, guestMember, relay, authority, file});
    if (!problems.empty()) return outcome;
  }
  std::vector<Datagrams> datagramsBefore(count);
  for (std::size_t i = 0; i < count; ++i)
    datagramsBefore[i] = NamespaceDatagrams(bridge, members[i], roots[i] + "/snmp.txt");
  std::size_t const reportsBefore = reports.Posts().size();
  *filesHeld = false;
  auto const started = Clock::now();
  for (std::size_t i = 0; i < count; ++i)
    if (!start(i)) {
      problems = "agent " + std::to_string(i) + " could not be started again";
      return outcome;
    }

  // Every agent's state as the relay reads its reports, until each reads "Completed" (or the
  // bound); the time of the first report that did, per agent.
  outcome.agents.resize(count);
  for (std::size_t i = 0; i < count; ++i) outcome.agents[i].computerId = ids[i];
  std::vector<std::vector<road::RoadReport>> read(count);
  std::size_t seen = reportsBefore;
  auto const deadline = started + options.loopBound + options.doneBound;
  std::string early;
  while (Clock::now() < deadline && early.empty()) {
    std::vector<test_relay::RecordedRequest> const posts = reports.Posts();
    double const now = std::chrono::duration<double>(Clock::now() - started).count();
    for (; seen < posts.size(); ++seen) {
      road::RoadReport report =
          road::ReadReport(posts[seen].body, issued, authority.certificate.Get(), relay.PKI().Root().certificate.Get());
      for (std::size_t i = 0; i < count; ++i) {
        if (report.text.find("ComputerID: " + std::to_string(ids[i]) + "\r\n") == std::string::npos) continue;
        read[i].push_back(report);
        AgentOutcome& agent = outcome.agents[i];
        agent.status = road::ActionStatus(read[i], kActionId);
        if (agent.status == "Completed" && agent.completedSeconds < 0) agent.completedSeconds = now;
      }
    }
    bool all = true;
    for (std::size_t i = 0; i < count; ++i) {
      all = all && outcome.agents[i].completedSeconds >= 0;
      int status = 0;
      if (outcome.agents[i].completedSeconds < 0 && bridge.Ended(pids[i], status))
        early = "agent " + std::to_string(i) + " ended with status " + std::to_string(status) + " before it completed";
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  expect(early.empty(), early);
  for (std::size_t i = 0; i < count; ++i) {
    AgentOutcome& agent = outcome.agents[i];
    expect(agent.status == "Completed", "the relay reads the action of agent " + std::to_string(i) + " (computer " +
                                            std::to_string(ids[i]) + ") as \"" + agent.status + "\", not \"Completed\"");
    agent.peakKilobytes = PeakKilobytes(pids[i]);
    agent.processorSeconds = ProcessorSeconds(pids[i]);
    Datagrams const after = NamespaceDatagrams(bridge, members[i], roots[i] + "/snmp.txt");
    agent.datagramsIn = after.in - datagramsBefore[i].in;
    agent.datagramsOut = after.out - datagramsBefore[i].out;
  }
  outcome.served = served->load();
  outcome.relayBytes = bytes->load();
  expect(outcome.served == 1, "the relay served the file " + std::to_string(outcome.served) + " times");
  // All are asked to stop at once, as a subnet's machines shutting down would be.
  for (std::size_t i = 0; i < count; ++i) ::kill(pids[i], SIGTERM);
  for (std::size_t i = 0; i < count; ++i) {
    int const status = bridge.Stop(pids[i], SIGTERM, 20000);
    expect(status == 0, "agent " + std::to_string(i) + " ended with status " + std::to_string(status) + " on SIGTERM");
    outcome.agents[i].peerAttempts =
        Occurrences(ReadFile(roots[i] + "/jobs.log"), "Download debug Http request for https://");
  }
  if (options.guestEnds) options.guestEnds();
  // The agents' stores are theirs alone: every database under the data folder is root's only.
  for (std::size_t i = 0; i < count; ++i) {
    std::error_code error;
    int stores = 0;
    for (auto const& entry : fs::recursive_directory_iterator(agents[i]->Data("/__ZLNData"), error)) {
      if (!entry.is_regular_file() || entry.path().filename().string().find(".db") == std::string::npos) continue;
      ++stores;
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        problems += "agent " + std::to_string(i) + " left " + entry.path().string() + " with mode " + mode + "\n";
      }
    }
    expect(stores >= 2, "agent " + std::to_string(i) + " keeps " + std::to_string(stores) + " databases");
  }
  if (!problems.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      problems += "---- agent " + std::to_string(i) + " (" + bridge.MemberAddress(members[i]) + ") log:\n" +
                  Tail(agents[i]->ClientLog()) + "\n---- download jobs:\n" + Tail(ReadFile(roots[i] + "/jobs.log"), 2000) +
                  "\n---- peer sharing log:\n" + Tail(ReadFile(roots[i] + "/kintra.log"), 2000) + "\n---- output:\n" +
                  Tail(ReadFile(roots[i] + "/out"), 1500) + "\n";
    }
  }
  if (!options.figuresPath.empty()) WriteFile(options.figuresPath, FleetFigures(outcome));
  return outcome;
}

}  // namespace agent_fleet
