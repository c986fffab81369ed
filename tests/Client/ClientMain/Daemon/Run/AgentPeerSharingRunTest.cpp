// Two agent programs with peer sharing on, each in a network namespace of its own on one bridge
// with the stand-in relay, each with its own system root, registration and client credentials
// issued by the relay's client authority. The action site holds one action whose script
// downloads one file: the agents elect the one that fetches it from the relay, the other fetches
// it from that agent's file server, the relay serves the file once, both actions end, and the
// "KT: " line the report of the one that fetched from its peer gives the action (made from its
// statistics database) names the peer as the source. A second run puts one agent beside a lying
// peer (a PeerAgent program with a valid credential that holds other bytes under the file's
// hashes and offers them): the agent takes the liar's bytes once, refuses them, drops the liar
// and fetches the file from the relay in the same job; the action ends with the relay's bytes.
// Every wait is bounded; the namespaces go with the child process that made them, also when it
// fails. Skipped, saying why, where the system gives no network namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraReportStatistics.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "tests/Client/ActionScripts/Messages/ActionMessageFiles.h"
#include "tests/support/NamespaceBridge.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerAgent/PeerAgentProcess.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace agent_peer_sharing_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";
constexpr char kSubnet[] = "10.79.0";
constexpr std::uint64_t kActionId = 31;
// The agent's download path on its relay.
constexpr char kMirrorPath[] = "znmirror/downloads";
// The whole scenario, the agents' start-up, gathering, election and both downloads included.
constexpr unsigned kBoundSeconds = 240;
constexpr auto kLoopBound = std::chrono::seconds(60);
constexpr auto kServeBound = std::chrono::seconds(20);
// The listen port the stand-in relay's registration hands out.
constexpr std::uint16_t kListenPort = 52311;
// The lying peer's computer id.
constexpr std::uint64_t kLiarId = 900000001;
constexpr auto kActionsBound = std::chrono::seconds(120);

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(std::string const& path, std::string const& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Hex(unsigned char const* bytes, std::size_t length) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Sha1(std::string const& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  ::SHA1(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
  return Hex(digest, sizeof digest);
}

std::string Sha256(std::string const& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
  return Hex(digest, sizeof digest);
}

// The file the action downloads: large enough to take more than one read, the same every run.
std::string SharedFile() {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

// One agent's system root: the data folder with the action site's masthead, the relay's root
// and registrar as the built-in ones, the settings that turn peer sharing on, and its client
// credentials in the key storage folder.
struct AgentRoot {
  std::string root;
  std::string Data(std::string const& relative = "") const { return root + kDataFolder + relative; }
  std::string KeyStorage(std::string const& name) const { return Data("/KeyStorage/" + name); }

  // Every client log, in name order, without carriage returns.
  std::string ClientLog() const {
    std::string all;
    std::string const folder = Data("/__ZLNData/__Global/Logs");
    std::error_code error;
    if (!fs::exists(folder, error)) return all;
    std::vector<fs::path> files;
    for (auto const& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (fs::path const& file : files) all += ReadAll(file.string());
    std::erase(all, '\r');
    return all;
  }
};

// The settings of a root, written through the agent's own stores in a child process of their own
// (the system root is read once per process).
bool WriteSettings(std::string const& root) {
  pid_t const child = ::fork();
  if (child == 0) {
    int code = 1;
    try {
      SystemRoot::Reset(root);
      auto stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
      bool ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_Kintra_Enabled", "1");
      // The election waits the least it may for answers; the peer sharing log lies in the root.
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_Kintra_ResponseTimeoutSeconds", "5") && ok;
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_Kintra_DebugOutPath", root + "/kintra.log") && ok;
      // Reports follow each other within seconds, so that the one after the action comes soon.
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_Report_MinimumInterval", "5") && ok;
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_EMsg_Detail", "10000") && ok;
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_EMsg_File", root + "/debug.log") && ok;
      ok = MacintoshPlatform::SetSettingValueString("_ZLNClient_JobThread_DebugOutPath", root + "/job.log") &&
           ok;
      stores.reset();
      code = ok ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The action: its parent message and the action, both relevant, the script downloading the file
// by its hashes and size from the URL the relay mirrors.
std::string ActionFile(std::string const& siteURL, std::string const& fileURL, std::string const& file) {
  std::string const script = "prefetch shared.bin sha1:" + Sha1(file) + " size:" + std::to_string(file.size()) + " " +
                             fileURL + " sha256:" + Sha256(file) + "\r\n";
  std::vector<std::string> const fields{"content-type: application/x-corvane-windows-shell",
                                        "site-context: " + siteURL, "corvane-context: 30"};
  std::vector<std::string> const headers{"X-Corvane-Id: " + std::to_string(kActionId), "Subject: the shared download",
                                         "Site-Context: " + siteURL, "Corvane-Context: 30",
                                         "X-Relevant-When: true"};
  std::string const action = action_messages::ActionMessage(
      headers, {action_messages::ScriptPart(zln_test::MimePart(fields, script))},
      "; type=\"application/x-zelnor-itclient-action\"");
  return zln_test::DigestFile({zln_test::TextMessage("30", {"Subject: the download's message", "X-Relevant-When: true"}),
                               action});
}

// Whether a TCP connection to the address and port is accepted.
bool Listens(std::string const& address, std::uint16_t port) {
  int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  bool const connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return connected;
}

// The computer id the options store holds; 0 when none.
std::uint64_t StoredComputerId(std::string const& root) {
  std::string const plist = ReadAll(root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const key = plist.find("<key>ComputerId</key>");
  if (key == std::string::npos) return 0;
  std::size_t const open = plist.find("<string>", key);
  std::size_t const close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return 0;
  return std::strtoull(plist.substr(open + 8, close - open - 8).c_str(), nullptr, 10);
}

std::string Tail(std::string const& text, std::size_t length = 6000) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

// Other bytes of the shared file's length.
std::string LyingFile() {
  std::string bytes = SharedFile();
  for (char& c : bytes) c = static_cast<char>('A' + (c - 'a'));
  return bytes;
}

class Scenario {
 public:
  // With `liar` a lying peer joins the agents on the bridge.
  explicit Scenario(std::vector<AgentRoot> const& roots, bool liar = false) : m_roots(roots), m_liar(liar) {}

  // What went wrong, empty when nothing did.
  std::string Run() {
    test_support::NamespaceBridge bridge("zlnkt", kSubnet);
    std::vector<int> members;
    for (std::size_t i = 0; i < m_roots.size(); ++i) members.push_back(bridge.AddMember());
    int const liarMember = m_liar ? bridge.AddMember() : -1;
    if (!bridge.Failure().empty()) return "refused: " + bridge.Failure();

    test_relay::TestRelay relay(bridge.BridgeAddress(), bridge.BridgeAddress());
    test_relay::RegistrationRoutes registration(relay);
    test_relay::ReportRoutes reports(relay);
    std::string const file = SharedFile();
    std::string const fileURL = "http://origin.example/downloads/shared.bin";
    // The relay's mirror of the action's files at the agent's own mirror path: the answer that
    // it holds them (one byte) and the file, each GET of it counted.
    std::string const mirror = std::string("/") + kMirrorPath + "/" + std::to_string(kActionId);
    auto filesHeld = std::make_shared<std::atomic<bool>>(true);
    relay.AddRoute(mirror + "/0", [filesHeld](test_relay::RecordedRequest const&) {
      test_relay::RouteReply reply;
      reply.body = *filesHeld ? "00" : "1";
      return reply;
    });
    auto served = std::make_shared<std::atomic<int>>(0);
    relay.AddRoute(mirror + "/1", [file, served](test_relay::RecordedRequest const& request) {
      test_relay::RouteReply reply;
      if (request.method == "GET") ++*served;
      reply.body = file;
      return reply;
    });

    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    std::string const siteURL = relay.HttpBase() + "/sites/actionsite";
    action.versions = {{1, {{"actions.vkf", ActionFile(siteURL, fileURL, file)}}}};
    action.ownerSigned = {"actions.vkf"};
    action.mastheadHeaders = {"x-zln-mirror-download-url: " + relay.HttpBase() + "/" + kMirrorPath};
    test_relay::PublishedSite const& site = relay.AddSite(action);
    if (site.gatherURL != siteURL) return "the site's URL is " + site.gatherURL + ", not " + siteURL;

    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      AgentRoot const& agent = m_roots[i];
      fs::create_directories(agent.Data());
      fs::copy_file(relay.MastheadFile(site), agent.Data("/actionsite.avkm"), fs::copy_options::overwrite_existing);
      fs::copy_file(relay.RootCertificateFile(), agent.root + "/built-in-root.pem", fs::copy_options::overwrite_existing);
      fs::copy_file(relay.RegistrarFile(test_relay::SiteKind::Action), agent.root + "/built-in-registrar.pem",
                    fs::copy_options::overwrite_existing);
    }

    std::string problems;
    auto expect = [&problems](bool ok, std::string const& what) {
      if (!ok) problems += what + "\n";
    };
    std::vector<pid_t> agents(m_roots.size(), -1);
    auto start = [&](std::size_t i) {
      agents[i] = bridge.Start(
          members[i], {ZLN_AGENT_UNDER_TEST},
          {"ZLN_ROOT=" + m_roots[i].root, "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"},
          m_roots[i].root + "/out");
      return agents[i] > 0;
    };
    auto awaitLoop = [&](std::size_t i) {
      auto const loopDeadline = Clock::now() + kLoopBound;
      while (Clock::now() < loopDeadline && m_roots[i].ClientLog().find("Entering Service Loop.") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return m_roots[i].ClientLog().find("Entering Service Loop.") != std::string::npos;
    };

    // The first run registers each agent: the relay names its computer id and the agent resets
    // its client authentication. The relay holds the action's files back meanwhile.
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      if (!start(i)) return "agent " + std::to_string(i) + " could not be started";
    }
    // Each registration tries the relay's key exchange, which only a time-out ends; the agent
    // is stopped once the loop's first registration has selected the relay again.
    auto awaitSecondSelection = [&](std::size_t i) {
      auto const selectionDeadline = Clock::now() + kLoopBound;
      auto selections = [&] {
        std::string const log = m_roots[i].ClientLog();
        std::size_t count = 0;
        for (std::size_t at = log.find("Relay selected:"); at != std::string::npos; at = log.find("Relay selected:", at + 1))
          ++count;
        return count;
      };
      while (Clock::now() < selectionDeadline && selections() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return selections() >= 2;
    };
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      expect(awaitLoop(i), "agent " + std::to_string(i) + " did not reach its service loop");
      expect(awaitSecondSelection(i), "agent " + std::to_string(i) + " did not register again from its loop");
      int const status = bridge.Stop(agents[i], SIGTERM, 10000);
      expect(status == 0, "agent " + std::to_string(i) + " ended its first run with status " + std::to_string(status));
      ids.push_back(StoredComputerId(m_roots[i].root));
      expect(ids.back() != 0, "agent " + std::to_string(i) + " stored no computer id");
    }
    if (!problems.empty()) return problems;
    // The credentials the relay's key exchange would hand out: a client certificate naming the
    // agent's computer id under the relay's client authority below the root the masthead trusts.
    test_relay::Identity const authority = relay.PKI().MakeClientAuthority(699);
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      AgentRoot const& agent = m_roots[i];
      test_relay::Identity const credentials =
          test_relay::RelayPKI::MakeClientCertificate(authority, ids[i], long(700 + i));
      fs::create_directories(agent.Data("/KeyStorage"));
      WriteAll(agent.KeyStorage("__ClientCertificate.crt"), test_relay::CertificatePEM(credentials.certificate.Get()));
      WriteAll(agent.KeyStorage("__ClientCACertificate.crt"), test_relay::CertificatePEM(authority.certificate.Get()));
      WriteSecurePrivateKey(credentials.key.Get(), FileLocation(UTF8Ref(agent.KeyStorage("__ClientKey.pvk"))), true);
    }
    // The liar: a valid credential of the same authority, the chain the agents trust, other
    // bytes under both of the file's hashes in its peer cache, offered to whoever asks.
    test_support::PeerAgentProcess liar;
    std::string const liarRoot = m_roots[0].root + "/liar";
    if (m_liar) {
      fs::create_directories(liarRoot + "/__PeerCache");
      std::string const lie = LyingFile();
      WriteAll(liarRoot + "/__PeerCache/" + Sha1(file), lie);
      WriteAll(liarRoot + "/__PeerCache/" + Sha256(file), lie);
      test_relay::Identity const identity =
          test_relay::RelayPKI::MakeClientCertificate(authority, kLiarId, 800);
      WriteAll(liarRoot + "/liar.pem", test_relay::CertificatePEM(identity.certificate.Get()));
      WriteAll(liarRoot + "/liar-key.pem", test_relay::PrivateKeyPEM(identity.key.Get()));
      WriteAll(liarRoot + "/trust.pem", test_relay::CertificatePEM(relay.PKI().Root().certificate.Get()) +
                                            test_relay::CertificatePEM(authority.certificate.Get()));
      if (!liar.Start(
              bridge, liarMember,
              {ZLN_PEER_AGENT, "--root", liarRoot, "--id", std::to_string(kLiarId), "--priority", "100",
               "--address", bridge.MemberAddress(liarMember), "--relay", relay.HttpBase() + "/" + kMirrorPath,
               "--certificate", liarRoot + "/liar.pem", "--key", liarRoot + "/liar-key.pem", "--trust",
               liarRoot + "/trust.pem", "--port", std::to_string(kListenPort)})) {
        return "the lying peer did not start: " + liar.Last();
      }
    }
    *filesHeld = false;
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      fs::remove_all(m_roots[i].Data("/__ZLNData/__Global/Logs"));
      if (!start(i)) return "agent " + std::to_string(i) + " could not be started again";
    }
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      expect(awaitLoop(i), "agent " + std::to_string(i) + " did not reach its service loop again");
    }
    // With its credentials each agent serves its peers on its listen port.
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      auto const serveDeadline = Clock::now() + kServeBound;
      while (Clock::now() < serveDeadline && !Listens(bridge.MemberAddress(members[i]), kListenPort)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      expect(Listens(bridge.MemberAddress(members[i]), kListenPort),
             "agent " + std::to_string(i) + " serves no peers on port " + std::to_string(kListenPort));
    }
    std::string const ended = "ActionLogMessage: (action:" + std::to_string(kActionId) + ") ending action";
    auto const deadline = Clock::now() + kActionsBound;
    std::vector<bool> done(m_roots.size(), false);
    std::string early;
    while (Clock::now() < deadline && early.empty()) {
      bool all = true;
      for (std::size_t i = 0; i < m_roots.size(); ++i) {
        if (!done[i]) done[i] = m_roots[i].ClientLog().find(ended) != std::string::npos;
        all = all && done[i];
        int status = 0;
        if (!done[i] && bridge.Ended(agents[i], status)) {
          early = "agent " + std::to_string(i) + " ended with status " + std::to_string(status) + " before its action did";
        }
      }
      if (all) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect(early.empty(), early);
    for (std::size_t i = 0; i < m_roots.size(); ++i) expect(done[i], "the action of agent " + std::to_string(i) + " did not end");

    expect(*served == 1, "the relay served the file " + std::to_string(served->load()) + " times");

    for (std::size_t i = 0; i < agents.size(); ++i) {
      int const status = bridge.Stop(agents[i], SIGTERM, 5000);
      expect(status == 0, "agent " + std::to_string(i) + " ended with status " + std::to_string(status) + " on SIGTERM");
    }
    // The agents' stores are theirs alone: every database under the data folder is root's only.
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      std::error_code error;
      int stores = 0;
      for (auto const& entry : fs::recursive_directory_iterator(m_roots[i].Data("/__ZLNData"), error)) {
        std::string const name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.find(".db") == std::string::npos) continue;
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
    // The "KT: " lines each agent's report gives the action, made from its statistics database
    // once the agents have stopped: one fetched from the relay, the other from that agent.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
      KintraConfiguration configuration;
      KintraInfoCollectorManager database(FileLocation(UTF8Ref(m_roots[i].Data("/__ZLNData/KintraDB.db"))));
      lines.push_back(KintraReportStatistics(configuration, &database).PrefetchResults(kActionId));
    }
    std::string const fileLine = "KT: ;id=" + std::to_string(kActionId) + ";hash=" + Sha1(file) +
                                 ";size=" + std::to_string(file.size()) + ";src=";
    if (m_liar) {
      // The liar was asked once, its bytes refused on the job's thread, the liar dropped, and the
      // file the action kept is the relay's.
      std::string const debug = ReadAll(m_roots[0].root + "/job.log");
      std::string const liarURL =
          "https://" + bridge.MemberAddress(liarMember) + ":" + std::to_string(kListenPort) + "/";
      expect(debug.find("The bytes of " + liarURL) != std::string::npos &&
                 debug.find(": the peer is refused and its bytes removed.") != std::string::npos,
             "the agent did not refuse the liar's bytes");
      expect(ReadAll(m_roots[0].root + "/kintra.log")
                     .find("Kintra: Peer " + bridge.MemberAddress(liarMember) +
                           " refused as a source of file") != std::string::npos,
             "peer sharing did not drop the liar");
      std::string const log = m_roots[0].ClientLog();
      expect(
          log.find("hash mismatch") == std::string::npos && log.find("JobHashMismatch") == std::string::npos,
          "the liar's bytes reached the action's hash check");
      expect(lines[0].rfind(fileLine + bridge.BridgeAddress() + ";", 0) == 0,
             "the agent's answer line: \"" + lines[0] + "\"");
    } else {
      int fromRelay = 0;
      int fromPeer = 0;
      for (std::size_t i = 0; i < m_roots.size(); ++i) {
        std::string const& text = lines[i];
        std::uint64_t const other = ids[1 - i];
        if (text.rfind(fileLine + bridge.BridgeAddress() + ";", 0) == 0) ++fromRelay;
        if (text.rfind(fileLine, 0) == 0 &&
            text.find(";srcid=" + std::to_string(other) + ";") != std::string::npos &&
            text.find(";relay=" + bridge.BridgeAddress() + ";") != std::string::npos) {
          ++fromPeer;
        }
      }
      expect(fromRelay == 1 && fromPeer == 1,
             "the agents' answer lines: \"" + lines[0] + "\" and \"" + lines[1] + "\"");
    }
    if (!problems.empty()) {
      for (std::size_t i = 0; i < m_roots.size(); ++i) {
        bridge.RunIn(members[i], "ss -ltnup > " + m_roots[i].root + "/sockets.txt 2>&1");
        problems +=
            "---- agent " + std::to_string(i) + " sockets:\n" + ReadAll(m_roots[i].root + "/sockets.txt");
        if (m_liar) problems += "---- job log:\n" + Tail(ReadAll(m_roots[i].root + "/job.log"), 4000) + "\n";
        problems += "---- agent " + std::to_string(i) + " (" + bridge.MemberAddress(members[i]) + ") log:\n" +
                    Tail(m_roots[i].ClientLog()) + "\n---- peer sharing log:\n" +
                    Tail(ReadAll(m_roots[i].root + "/kintra.log"), 3000) + "\n---- output:\n" +
                    Tail(ReadAll(m_roots[i].root + "/out"), 2000) + "\n";
      }
      std::size_t posts = reports.Posts().size();
      problems += "---- relay: " + std::to_string(relay.Requests().size()) + " requests, " + std::to_string(posts) +
                  " reports\n";
      for (test_relay::RecordedRequest const& request : relay.Requests()) {
        problems += request.method + " " + request.target.substr(0, 120) + "\n";
      }
      for (test_relay::RecordedRequest const& post : reports.Posts()) {
        for (std::size_t at = post.body.find("KT: "); at != std::string::npos; at = post.body.find("KT: ", at + 1)) {
          problems += "report line: " + post.body.substr(at, post.body.find('\n', at) - at) + "\n";
        }
      }
    }
    return problems;
  }

 private:
  std::vector<AgentRoot> m_roots;
  bool m_liar = false;
};

class AgentPeerSharingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    int const agents =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Lying") ==
                std::string::npos
            ? 2
            : 1;
    for (int i = 0; i < agents; ++i) {
      std::string pattern = (fs::temp_directory_path() / "AgentPeerRun.XXXXXX").string();
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
      AgentRoot agent{fs::canonical(pattern).string()};
      fs::create_directories(agent.root + "/proc/1");
      std::ofstream(agent.root + "/proc/1/comm") << "init\n";
      ASSERT_TRUE(WriteSettings(agent.root)) << agent.root;
      m_roots.push_back(agent);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) return;
    for (AgentRoot const& agent : m_roots) fs::remove_all(agent.root, ignored);
  }
  std::vector<AgentRoot> m_roots;
};

TEST_F(AgentPeerSharingRun, OneDownloadComesFromTheRelayOnceAndFromThePeerOnce) {
  Scenario scenario(m_roots);
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&scenario] { return scenario.Run(); });
  if (run.refused || run.message.rfind("refused: ", 0) == 0) {
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge" << run.message.substr(0, 200);
  }
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

TEST_F(AgentPeerSharingRun, ALyingPeerIsDroppedAndTheFileComesFromTheRelay) {
  Scenario scenario(m_roots, true);
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up", kBoundSeconds, [&scenario] { return scenario.Run(); });
  if (run.refused || run.message.rfind("refused: ", 0) == 0) {
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge"
                 << run.message.substr(0, 200);
  }
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

}  // namespace
}  // namespace agent_peer_sharing_run_test
