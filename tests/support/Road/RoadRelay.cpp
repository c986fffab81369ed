/*
 * Publishes a folder of sites and a folder of downloads on a test relay, then reads back what the
 * relay recorded. The constructor does the publishing in a fixed order: downloads first, because
 * the site files may quote their URLs, sizes and hashes, then the sites with those names filled
 * in, then the numbered files of the action site's messages. State owns the relay, the routes
 * built on it and the client authority, and the other methods read from it. Posted reports go
 * through ReadReport, which checks the signature and splits out the result lines that ActionStatus
 * later searches.
 */
#include "tests/support/Road/RoadRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "ClientUI/ActionResults.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "tests/support/Relay/CertificateRoutes.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/SiteFolders.h"

namespace road {

namespace {

namespace fs = std::filesystem;

// The agent's data folder under its system root.
constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";
// 16 << 20 is 16777216 bytes. The size test uses "greater than", so a file of exactly this size is
// still accepted.
constexpr std::uintmax_t kLargestDownload = 16ULL << 20;
// Shared by the URLs written into the site files, the routes that answer them and the filter of
// ServedPaths, so the three stay in step.
constexpr char kDownloadsPath[] = "/downloads/";

// Two lower-case digits a byte, the high half first: the byte 0x4f gives "4f". The bytes are
// unsigned, so the shift cannot yield a negative index into the digits.
std::string Hex(unsigned char const* bytes, std::size_t size) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The buffer has room for the largest digest OpenSSL makes, and EVP_Digest sets the real length. A
// SHA-1 digest thus becomes 40 characters and a SHA-256 digest 64.
std::string Digest(std::string const& bytes, EVP_MD const* kind) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &size, kind, nullptr) != 1)
    throw std::runtime_error("road relay: a digest could not be made");
  return Hex(out, size);
}

std::string ReadAll(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("road relay: cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty folder name means a run without downloads, while a named folder that cannot be listed
// is an error. Subfolders and symbolic links are passed over. The hash paths stay empty here, and
// the constructor fills them once the relay has taken the bytes.
std::vector<RoadDownload> ReadDownloads(std::string const& folder, std::string const& base) {
  std::vector<RoadDownload> downloads;
  if (folder.empty()) return downloads;
  std::error_code error;
  fs::directory_iterator const listing(folder, error);
  if (error)
    throw std::runtime_error("road relay: cannot read the folder " + folder + ": " + error.message());
  for (fs::directory_entry const& entry : listing) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (entry.file_size() > kLargestDownload)
      throw std::runtime_error("road relay: " + entry.path().string() + " is larger than 16 MiB");
    RoadDownload download;
    download.name = entry.path().filename().string();
    download.bytes = ReadAll(entry.path());
    download.sha1Hex = Digest(download.bytes, EVP_sha1());
    download.sha256Hex = Digest(download.bytes, EVP_sha256());
    download.url = base + kDownloadsPath + download.name;
    downloads.push_back(std::move(download));
  }
  // Directory order is unspecified, so sorting by name makes the published order the same from run
  // to run.
  std::sort(downloads.begin(), downloads.end(),
            [](RoadDownload const& a, RoadDownload const& b) { return a.name < b.name; });
  return downloads;
}

// The text with every "{{...}}" the relay knows replaced; an unknown one is an error, so that a
// mistyped name never reaches the agent as text.
std::string Substituted(std::string const& text, std::string const& base, std::string const& agentRoot,
                        std::vector<RoadDownload> const& downloads, std::string const& file) {
  // The keys are the exact text between the braces, such as "size tool.bin", so case and the
  // single space count.
  std::map<std::string, std::string> values{{"relay", base}};
  // Without an agent root the key is left out, so a site file that uses "{{root}}" makes the
  // constructor throw instead of getting an empty path.
  if (!agentRoot.empty()) values["root"] = agentRoot;
  for (RoadDownload const& download : downloads) {
    values["url " + download.name] = download.url;
    values["size " + download.name] = std::to_string(download.bytes.size());
    values["sha1 " + download.name] = download.sha1Hex;
    values["sha256 " + download.name] = download.sha256Hex;
  }
  std::string result;
  std::size_t at = 0;
  for (;;) {
    std::size_t const open = text.find("{{", at);
    if (open == std::string::npos) break;
    std::size_t const close = text.find("}}", open + 2);
    // An opening mark with no closing mark after it ends the search, and the rest of the text is
    // copied as it stands.
    if (close == std::string::npos) break;
    std::string const name = text.substr(open + 2, close - open - 2);
    auto const found = values.find(name);
    if (found == values.end())
      throw std::runtime_error("road relay: " + file + " names \"{{" + name +
                               "}}\", which the relay does not know");
    // For "a{{relay}}b" the marks are at 1 and 8, the name is the 5 characters from 3, and the
    // search goes on at 10. It goes on in the source text, so an inserted value is never itself
    // searched for names.
    result.append(text, at, open - at);
    result += found->second;
    at = close + 2;
  }
  result.append(text, at, std::string::npos);
  return result;
}

// The prefixes are in lower case and compared exactly, so the path must come from PathOf.
bool IsServedPath(std::string const& path) {
  for (char const* prefix : {"/sites/", "/files/", "/archives/", "/content/", "/mirror/", kDownloadsPath}) {
    if (path.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The query is cut off before decoding, so a percent-encoded question mark inside the path does
// not end it. With no question mark the find gives npos and the whole target is kept.
std::string PathOf(std::string const& target) {
  return test_relay::LowerCase(test_relay::PercentDecoded(target.substr(0, target.find('?'))));
}

// An action message of the action site's files and the downloads its lines name, in order.
struct ActionDownloads {
  // The number under which the relay files the action's downloads.
  std::uint64_t id = 0;
  // Pointers into the vector given to ActionsOf, which must outlive them and must not grow or be
  // reordered meanwhile.
  std::vector<RoadDownload const*> downloads;
};

// The action messages ("X-Corvane-Id" of a message whose type is "multipart/related") of a
// message file, each with the relay's downloads whose URLs its lines name, in their order.
std::vector<ActionDownloads> ActionsOf(std::string const& file, std::vector<RoadDownload> const& downloads) {
  std::vector<ActionDownloads> actions;
  constexpr std::string_view kStart = "Content-Type: multipart/related";
  std::size_t at = file.find(kStart);
  while (at != std::string::npos) {
    // A message runs from its type line to the next such line, or to the end of the file for the
    // last one.
    std::size_t const next = file.find(kStart, at + 1);
    std::string const message = file.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Moved on before the checks below, since their "continue" would otherwise look at the same
    // message for ever.
    at = next;
    std::size_t const headerEnd = message.find("\r\n\r\n");
    std::size_t const id = message.find("X-Corvane-Id: ");
    // An id that appears only after the blank line belongs to the body and does not count.
    if (id == std::string::npos || id > headerEnd) continue;
    // 14 is the length of "X-Corvane-Id: ".
    std::size_t const digits = id + 14;
    std::size_t const stop = message.find_first_not_of("0123456789", digits);
    // The message is skipped when no digit follows the header name, or when the digits run to the
    // very end of the message.
    if (stop == std::string::npos || stop == digits) continue;
    ActionDownloads action;
    action.id = std::stoull(message.substr(digits, stop - digits));
    for (std::size_t line = 0; line < message.size();) {
      std::size_t const end = std::min(message.find("\r\n", line), message.size());
      std::string_view const text(message.data() + line, end - line);
      for (RoadDownload const& download : downloads) {
        // A download is added once for a line that names it, and again for another line that does,
        // so each naming line gets its own place. Two downloads on one line go in by file name,
        // the order of the outer list.
        if (text.find(download.url) != std::string_view::npos) action.downloads.push_back(&download);
      }
      // Steps over the line break. On the last line this lands beyond the size, which ends the
      // loop.
      line = end + 2;
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

// The agent's listen port: its UDP and TCP twins free a moment ago.
std::uint16_t FreeListenPort() {
  std::uint16_t const port = test_relay::FreeListenPort();
  // The helper's 0 is taken as failure, as an agent cannot be told to listen on port 0.
  if (port == 0) throw std::runtime_error("road relay: no free listen port");
  return port;
}

// Writes four bytes, the most significant first, whatever the machine's own byte order: 9 becomes
// 00 00 00 09.
void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

}  // namespace

std::string ExampleSitesFolder() { return std::string(ZLN_SOURCE_DIR) + "/examples/sites"; }
std::string ExampleDownloadsFolder() { return std::string(ZLN_SOURCE_DIR) + "/examples/downloads"; }

// The serial of the relay's client authority.
constexpr long kClientAuthoritySerial = 4100;

// The order of the members matters. The routes and the client authority are made from the relay,
// and the certificate routes also from the authority, so those must come first. Destruction runs
// the other way, and the relay goes last.
struct RoadRelay::State {
  test_relay::TestRelay relay;
  test_relay::RegistrationRoutes registration{relay};
  test_relay::ReportRoutes reports{relay};
  test_relay::Identity clientAuthority = relay.PKI().MakeClientAuthority(kClientAuthoritySerial);
  test_relay::CertificateRoutes certificates{relay, clientAuthority, nullptr};
  // Points at sites the relay holds, with the action site at the front.
  std::vector<test_relay::PublishedSite const*> sites;
  std::vector<RoadDownload> downloads;
  std::uint16_t listenPort = FreeListenPort();
  // The number of the last notice. NotifyGather raises it before use, so the first notice carries
  // 1.
  mutable std::uint32_t sequence = 0;
};

RoadRelay::RoadRelay(RoadContent const& content) : m_state(std::make_unique<State>()) {
  // The agent's secure requests (its key exchange first) go to the relay's one port.
  m_state->relay.AnswerTLSOnHttpPort();
  std::string const base = m_state->relay.HttpBase();
  std::uint16_t const port = m_state->listenPort;
  m_state->registration.Configure(
      [port](test_relay::RegistrationRouteSettings& settings) { settings.listenPort = port; });
  // Must come before the sites are read, because Substituted takes its values from this list, and
  // after the base URL is known, because the download URLs start with it.
  m_state->downloads = ReadDownloads(content.downloadsFolder, base);
  for (RoadDownload& download : m_state->downloads) {
    download.sha1Path = m_state->relay.Downloads().AddHashFile("sha1", download.sha1Hex, download.bytes);
    download.sha256Path =
        m_state->relay.Downloads().AddHashFile("sha256", download.sha256Hex, download.bytes);
    // A copy for the route to own, so the answer does not depend on the life of the list.
    std::string const bytes = download.bytes;
    // The route is registered in lower case while the URL in the site files keeps the file name's
    // own case.
    m_state->relay.AddRoute(kDownloadsPath + test_relay::LowerCase(download.name), [bytes](auto const&) {
      return test_relay::RouteReply{200, {{"Content-Type", "application/octet-stream"}}, bytes, false};
    });
  }
  test_relay::SiteFolderOptions options;
  options.actionSite = content.actionSite;
  std::vector<test_relay::SiteSpec> specs = test_relay::ReadSiteFolders(content.sitesFolder, options);
  // ActionSite and the loop over the actions below take the front entry to be the action site, so
  // anything else stops the construction here.
  if (specs.empty() || specs.front().kind != test_relay::SiteKind::Action)
    throw std::runtime_error("road relay: " + content.sitesFolder + " holds no action site \"" +
                             content.actionSite + "\"");
  for (test_relay::SiteSpec& spec : specs) {
    // All versions are filled in before AddSite, so what is published already has its final text,
    // and file and site are named together in an error, as "site/file".
    for (test_relay::SiteVersion& version : spec.versions) {
      for (auto& [name, bytes] : version.files)
        bytes = Substituted(bytes, base, content.agentRoot, m_state->downloads, spec.name + "/" + name);
    }
    // Keeps the address of the relay's own entry, not of the local spec, which is gone when the
    // constructor returns.
    m_state->sites.push_back(&m_state->relay.AddSite(spec));
  }
  // Every action of the action site is whole on the relay: its availability file answers one
  // byte, and its downloads are there by their order in it, from 1.
  for (auto const& [name, bytes] : specs.front().versions.back().files) {
    // Only the last version of the action site is searched. Its URLs are real by now, and
    // ActionsOf could not match them before the substitution.
    for (ActionDownloads const& action : ActionsOf(bytes, m_state->downloads)) {
      m_state->relay.Downloads().AddActionFile(action.id, "0", "1");
      // Place 0 is taken by the availability file, so an action with two downloads fills "1" and
      // "2".
      for (std::size_t i = 0; i < action.downloads.size(); ++i)
        m_state->relay.Downloads().AddActionFile(action.id, std::to_string(i + 1),
                                                 action.downloads[i]->bytes);
    }
  }
}

RoadRelay::~RoadRelay() {
  // Stopped while the route objects still live. State destroys its members in reverse order, so
  // they would otherwise go before a relay that still runs.
  if (m_state) m_state->relay.Stop();
}

test_relay::TestRelay& RoadRelay::Relay() { return m_state->relay; }
test_relay::RegistrationRoutes& RoadRelay::Registration() { return m_state->registration; }
test_relay::ReportRoutes& RoadRelay::ReportRoute() { return m_state->reports; }
test_relay::CertificateRoutes& RoadRelay::Certificates() { return m_state->certificates; }
test_relay::Identity const& RoadRelay::ClientAuthority() const { return m_state->clientAuthority; }

std::vector<test_relay::PublishedSite const*> const& RoadRelay::Sites() const { return m_state->sites; }
// The list cannot be empty, since the constructor throws when the first site is not the action
// site.
test_relay::PublishedSite const& RoadRelay::ActionSite() const { return *m_state->sites.front(); }

test_relay::PublishedSite const* RoadRelay::Site(std::string const& name) const {
  for (test_relay::PublishedSite const* site : m_state->sites) {
    if (test_relay::LowerCase(site->name) == test_relay::LowerCase(name)) return site;
  }
  return nullptr;
}

std::vector<RoadDownload> const& RoadRelay::Downloads() const { return m_state->downloads; }

// The root is used as a plain prefix: "/tmp/run" gives "/tmp/run/var/lib/Zelnor/ZLN Agent".
// Creating that folder also creates the root itself, which the two certificate copies need.
// Existing files are overwritten, so a root can be prepared again, and a failed copy throws.
void RoadRelay::PrepareRoot(std::string const& root) const {
  std::string const data = root + kDataFolder;
  fs::create_directories(data);
  fs::copy_file(m_state->relay.MastheadFile(ActionSite()), data + "/actionsite.avkm",
                fs::copy_options::overwrite_existing);
  fs::copy_file(m_state->relay.RootCertificateFile(), root + "/built-in-root.pem",
                fs::copy_options::overwrite_existing);
  fs::copy_file(m_state->relay.RegistrarFile(test_relay::SiteKind::Action), root + "/built-in-registrar.pem",
                fs::copy_options::overwrite_existing);
}

// Section name, then setting name, then value. The first character of the mirror path is dropped
// to make it relative.
std::map<std::string, std::map<std::string, std::string>> RoadRelay::AgentSettings() const {
  // The relay's mirror, relative to the relay's URL.
  std::map<std::string, std::map<std::string, std::string>> sections{
      {"Client", {{"__PathToDownloadRelayUrl", std::string(test_relay::RelayDownloads::kMirror).substr(1)}}}};
  return sections;
}

std::uint16_t RoadRelay::AgentListenPort() const { return m_state->listenPort; }

// The checksum must be taken over the very text the agent holds for the site, so a custom site's
// URL is rebuilt from the action site's base and the site's name. The base is the action site's
// gather URL less the length of its gather path, which relies on the URL ending in that path.
bool RoadRelay::NotifyGather(test_relay::PublishedSite const& site) const {
  // The agent keeps the URL it built: a custom site's under the action site's, in the case the
  // subscription gave it, which the published name keeps.
  std::string const url =
      ActionSite().gatherURL.substr(0, ActionSite().gatherURL.size() - ActionSite().gatherPath.size()) +
      "/sites/" + site.name;
  ChecksumReceiver checksum;
  checksum.Start();
  checksum.Receive(
      ConstData(std::string_view(site.kind == test_relay::SiteKind::Action ? site.gatherURL : url)));
  checksum.ReceiveEnd();
  // "ZLN11": sequence, command 9 (gather the site of this checksum unless held in this
  // version), the version, the URL checksum, "DONE".
  std::string datagram = "ZLN11";
  // With the four numbers of four bytes each, between 5 bytes of head and 4 of tail, the datagram
  // is 25 bytes long.
  PutBigEndian(datagram, ++m_state->sequence);
  PutBigEndian(datagram, 9);
  PutBigEndian(datagram, site.version);
  PutBigEndian(datagram, checksum.Checksum());
  datagram += "DONE";
  // A socket for this one notice, closed on exec so that a program started meanwhile does not
  // inherit it.
  int const socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(m_state->listenPort);
  ssize_t const sent = ::sendto(socket, datagram.data(), datagram.size(), 0,
                                reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(socket);
  // True means that the system took the whole datagram. UDP gives no sign of arrival, so a caller
  // that needs the gather has to watch for it and send again.
  return sent == ssize_t(datagram.size());
}

std::vector<test_relay::RecordedRequest> RoadRelay::Registrations() const {
  return m_state->registration.Requests();
}

// Built from the recorded requests, whatever the answer was. Repeated requests stay in the list,
// and methods other than GET are left out.
std::vector<std::string> RoadRelay::ServedPaths() const {
  std::vector<std::string> paths;
  for (test_relay::RecordedRequest const& request : m_state->relay.Requests()) {
    std::string const path = PathOf(request.target);
    if (request.method == "GET" && IsServedPath(path)) paths.push_back(path);
  }
  return paths;
}

// Reads and verifies the recorded posts afresh on every call, so the cost grows with their number.
// A report may be signed by any certificate issued so far, not by one tied to that post.
std::vector<RoadReport> RoadRelay::Reports() const {
  std::vector<RoadReport> reports;
  std::vector<std::string> const issued = m_state->certificates.Issued();
  for (test_relay::RecordedRequest const& post : m_state->reports.Posts()) {
    reports.push_back(ReadReport(post.body, issued, m_state->clientAuthority.certificate.Get(),
                                 m_state->relay.PKI().Root().certificate.Get()));
  }
  return reports;
}

namespace {

// Compared from the first byte, including case and line break, so a signed body with its headers
// in another order counts as an unknown form.
constexpr char kSignedHead[] = "MIME-Version: 1.0\r\nContent-Type: multipart/signed;";

// Certificates the stack owns.
struct CertificateStack {
  // Freed together with the certificates in it. A copy of this struct would free the same stack
  // twice, so it stays a local object.
  STACK_OF(X509)* stack = sk_X509_new_null();
  ~CertificateStack() { sk_X509_pop_free(stack, X509_free); }
  // Takes over the certificate even when the push fails, by freeing it then. Null, as from PEM
  // text that does not read, is ignored.
  void Take(x509_st* certificate) {
    if (certificate != nullptr && sk_X509_push(stack, certificate) == 0) X509_free(certificate);
  }
};

// The signed report's content when its signature verifies: the signer one of the client
// certificates (no certificate the message carries counts), its chain through the authority to
// the root, for signing. Empty, with the cause, otherwise.
std::string VerifiedContent(std::string const& body, std::vector<std::string> const& clients,
                            x509_st* authority, x509_st* root, std::string& problem) {
  // Told apart from a failed check, so that the cause names the missing certificate.
  if (clients.empty()) {
    problem = "the relay issued no client certificate";
    return {};
  }
  CertificateStack signers;
  for (std::string const& pem : clients) {
    // The BIO reads the string in place without copying, so the text must outlive it. Only the
    // first certificate of each string is read.
    BIO* const bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (bio != nullptr) signers.Take(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
  }
  // Everything is made before the checks, so that one set of frees at the end serves all the
  // branches. Those calls accept null.
  X509_STORE* const store = X509_STORE_new();
  BIO* const in = BIO_new_mem_buf(body.data(), int(body.size()));
  BIO* content = nullptr;
  // For a multipart/signed body OpenSSL hands back the signed part separately in "content". When
  // that stays null there is nothing to verify against, and the report counts as unreadable.
  PKCS7* const message = in != nullptr ? SMIME_read_PKCS7(in, &content) : nullptr;
  BIO* const out = BIO_new(BIO_s_mem());
  std::string text;
  // The relay trusts its root and the authority under it that issues the client certificates.
  if (store == nullptr || root == nullptr || authority == nullptr || X509_STORE_add_cert(store, root) != 1 ||
      X509_STORE_add_cert(store, authority) != 1) {
    problem = "the relay's root or client authority could not be used";
  } else if (message == nullptr || content == nullptr) {
    problem = "the signed report could not be read";
  } else {
    // The signer among the client certificates only (PKCS7_NOINTERN), its chain through the
    // authority to the root; the relay issues them for TLS, not for mail.
    X509_STORE_set_purpose(store, X509_PURPOSE_ANY);
    // PKCS7_verify writes the content it checked to "out", so the text returned is what the
    // signature covers and not the raw body.
    int const verified = PKCS7_verify(message, signers.stack, store, content, out, PKCS7_NOINTERN);
    if (verified != 1) {
      problem = "the report's signature does not verify against the client certificates the relay issued";
    } else {
      char* data = nullptr;
      // The pointer leads into the memory of "out", so the text is copied before that BIO is
      // freed.
      long const size = BIO_get_mem_data(out, &data);
      text.assign(data, std::size_t(size));
    }
  }
  BIO_free(out);
  PKCS7_free(message);
  BIO_free(content);
  BIO_free(in);
  // The store holds its own references to the root and the authority, so the caller's certificates
  // stay valid.
  X509_STORE_free(store);
  return text;
}

}  // namespace

RoadReport ReadReport(std::string const& body, std::vector<std::string> const& clientCertificates,
                      x509_st* clientAuthority, x509_st* root) {
  RoadReport report;
  report.body = body;
  // The text of an unsigned report is still kept and its results read, but signatureVerified stays
  // false.
  if (body.rfind("ResultsMessageVersion: ", 0) == 0) {
    report.text = body;
    report.signatureProblem = "the report is not signed (the agent holds no client certificate)";
  } else if (body.rfind(kSignedHead, 0) == 0) {
    report.text = VerifiedContent(body, clientCertificates, clientAuthority, root, report.signatureProblem);
    // VerifiedContent sets a cause on each way it fails, so an empty cause means success, even
    // when the signed text is itself empty.
    report.signatureVerified = report.signatureProblem.empty();
  } else {
    report.signatureProblem = "the report is in a form the relay does not read";
  }
  // Result lines: a question id, an optional suffix of letters, ": " and the value.
  for (std::size_t line = 0; line < report.text.size();) {
    std::size_t const end = std::min(report.text.find("\r\n", line), report.text.size());
    std::string_view const text(report.text.data() + line, end - line);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::size_t letters = digits;
    while (letters < text.size() && text[letters] >= 'a' && text[letters] <= 'z') ++letters;
    // For "12ab: True" the digits end at 2 and the letters at 4, where ": " must follow. "abc: x"
    // has no digits and is left out. The whole line is kept, id included.
    if (digits > 0 && text.substr(letters, 2) == ": ") report.results.emplace_back(text);
    line = end + 2;
  }
  return report;
}

// For the action 57 the head is "57: :", which neither "570: :" nor "57a: :" starts with. Dropping
// all but its last character leaves the state from its opening colon, as in ":fac=1:".
std::string ActionStatus(std::vector<RoadReport> const& reports, std::uint64_t actionId) {
  std::string const head = std::to_string(actionId) + ": :";
  // Goes from the newest report back, and the first line found decides.
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) {
    for (std::string const& result : report->results) {
      if (result.rfind(head, 0) != 0) continue;
      std::string_view const state = std::string_view(result).substr(head.size() - 1);
      try {
        ActionResult const read{ActionResultTag(ConstData(state), false)};
        AutoUString<UTF8> const text = GetClientActionResultString(read, NullOr<std::uint32_t>());
        return std::string(AsStringView(text.Ref()));
      } catch (...) {
        // A state that does not parse ends the search with an empty answer, and older reports are
        // not tried.
        return {};
      }
    }
  }
  return {};
}

}  // namespace road
