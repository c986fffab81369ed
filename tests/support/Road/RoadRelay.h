#pragma once
// The relay side of the agent's whole road on one machine: the stand-in relay on loopback serving
// the demonstration sites (examples/sites: the action site, whose messages its owner signs, and
// the custom sites it vouches for) and the files of examples/downloads, with the registration
// and report programs, the hierarchy made for the run; and what the relay saw: the
// registrations, the files it served and the reports, each checked against its signature.
// Test support and the demonstration's, never part of the agent.
//
// The site files may name what is known only once the relay runs: "{{relay}}" (the relay's
// HTTP base URL), "{{root}}" (the system root of the agent the run is for), and for a file NAME
// of the downloads folder "{{url NAME}}" (where the relay serves it), "{{size NAME}}",
// "{{sha1 NAME}}" and "{{sha256 NAME}}" (in hexadecimal). A name the relay does not know is an
// error, never text that reaches the agent.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Relay/RelayPKI.h"
#include "tests/support/Relay/RelaySites.h"
#include "tests/support/Relay/TestRelay.h"

namespace test_relay {
class CertificateRoutes;
class RegistrationRoutes;
class ReportRoutes;
}  // namespace test_relay

namespace road {

// The demonstration's folders in the source tree.
std::string ExampleSitesFolder();
std::string ExampleDownloadsFolder();

struct RoadContent {
  std::string sitesFolder = ExampleSitesFolder();
  std::string downloadsFolder = ExampleDownloadsFolder();
  // The folder of the sites that is the action site.
  std::string actionSite = "actionsite";
  // The system root of the agent the run is for ("{{root}}"), under which the agent writes what
  // an action names by a system path.
  std::string agentRoot;
};

// A file of the downloads folder as the relay serves it.
struct RoadDownload {
  std::string name;
  std::string bytes;
  std::string sha1Hex;
  std::string sha256Hex;
  // Where the relay serves it by name ("{{url NAME}}"), and its mirror paths by hash.
  std::string url;
  std::string sha1Path;
  std::string sha256Path;
};

// One report as the relay received it.
struct RoadReport {
  // The body as posted, and the report text inside it (unpacked from its container and its
  // signature).
  std::string body;
  std::string text;
  // The signature verified against the client certificates the relay's key exchange issued,
  // each chained through the relay's client authority to its root; false, with the cause,
  // otherwise (the text is then empty for a signed report).
  bool signatureVerified = false;
  std::string signatureProblem;
  // The report's result lines: those of its "Questions" sections and of its message states.
  std::vector<std::string> results;
};

class RoadRelay {
 public:
  // Reads the content, makes the hierarchy, starts the relay and publishes everything. Throws
  // std::runtime_error naming what failed.
  explicit RoadRelay(RoadContent const& content = {});
  ~RoadRelay();
  RoadRelay(RoadRelay const&) = delete;
  RoadRelay& operator=(RoadRelay const&) = delete;

  test_relay::TestRelay& Relay();
  test_relay::RegistrationRoutes& Registration();
  test_relay::ReportRoutes& ReportRoute();
  // The key exchange and certificate updates, answered over TLS on the relay's one port (as a
  // real relay answers them), with the client certificates issued under the relay's client
  // authority.
  test_relay::CertificateRoutes& Certificates();
  test_relay::Identity const& ClientAuthority() const;

  // In the order published, the action site first.
  std::vector<test_relay::PublishedSite const*> const& Sites() const;
  test_relay::PublishedSite const& ActionSite() const;
  // The site of that name (ignoring ASCII case); null when there is none.
  test_relay::PublishedSite const* Site(std::string const& name) const;
  std::vector<RoadDownload> const& Downloads() const;

  // Writes into an agent's system root what an installation gives it: the action site's
  // masthead in the agent's data folder, and the relay's root and action-site registrar as the
  // built-in ones of the program under test ("built-in-root.pem", "built-in-registrar.pem").
  void PrepareRoot(std::string const& root) const;
  // The settings an agent of this relay starts with (see RoadAgent::WriteSettings), as an
  // installation of the deployment gives them: where the relay's download mirror lies.
  std::map<std::string, std::map<std::string, std::string>> AgentSettings() const;

  // The UDP port the relay tells the agent to listen on (a free one of loopback, picked at
  // start), and the relay's notice that a site has new content: the "gather this site" datagram
  // of the site's URL checksum and version, sent there. The agent ignores a notice for a site
  // it does not hold or holds in that version. False when the datagram could not be sent.
  std::uint16_t AgentListenPort() const;
  bool NotifyGather(test_relay::PublishedSite const& site) const;

  // The relay's view.
  std::vector<test_relay::RecordedRequest> Registrations() const;
  // The paths (lower case) of the site files, lists, archives and downloads it was asked for,
  // in order.
  std::vector<std::string> ServedPaths() const;
  std::vector<RoadReport> Reports() const;

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// What a relay's console reads of an action in the reports: the answer its state analysis gives
// under the action's id (":fac=1:...:relevant=False:"), in the words of the agents' progress
// list ("Completed", "Running", "Failed", ...), the latest report that carries it first; empty
// when none carries it or its text does not read.
std::string ActionStatus(std::vector<RoadReport> const& reports, std::uint64_t actionId);

// The report text of a posted body and its signature's verdict: the signer must be one of the
// client certificates the relay issued (PEM), chained through the client authority to the root.
RoadReport ReadReport(std::string const& body, std::vector<std::string> const& clientCertificates,
                      x509_st* clientAuthority, x509_st* root);

}  // namespace road
