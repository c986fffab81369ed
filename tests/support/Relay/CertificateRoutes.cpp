#include "tests/support/Relay/CertificateRoutes.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace test_relay {

namespace {

constexpr char kStatus[] = "x-zelnor-itclient-status";

struct Faulted {
  CertificateFault fault = CertificateFault::None;
  std::string text;
};

RouteReply Text(int status, std::string const& text) {
  RouteReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "text/plain");
  reply.body = text;
  return reply;
}

// The value of the query key, as sent.
std::string QueryValue(std::string const& target, std::string const& key) {
  for (auto const& [name, value] : QueryPairs(target))
    if (name == key) return value;
  return "";
}

std::vector<unsigned> Version(std::string const& text) {
  std::vector<unsigned> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, '.')) parts.push_back(unsigned(std::strtoul(part.c_str(), nullptr, 10)));
  parts.resize(4, 0);
  return parts;
}

// The decimal id of the subject's "ComputerID:" name entry; 0 when none.
std::uint64_t NamedComputerId(X509_NAME* subject) {
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    X509_NAME_ENTRY* const entry = X509_NAME_get_entry(subject, i);
    if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_name) continue;
    ASN1_STRING const* const data = X509_NAME_ENTRY_get_data(entry);
    std::string const value(reinterpret_cast<char const*>(ASN1_STRING_get0_data(data)),
                            std::size_t(ASN1_STRING_length(data)));
    if (value.compare(0, 11, "ComputerID:") == 0) return std::strtoull(value.c_str() + 11, nullptr, 10);
  }
  return 0;
}

}  // namespace

struct CertificateRoutes::State {
  Identity const* authority = nullptr;
  x509_st* customRoot = nullptr;
  mutable std::mutex mutex;
  CertificateRouteSettings settings;
  std::map<std::string, Faulted> faults;
  std::vector<std::string> issued;
  long serial = 5000;

  Faulted FaultOf(std::string const& path) const {
    std::lock_guard const lock(mutex);
    auto const found = faults.find(path);
    return found == faults.end() ? Faulted() : found->second;
  }

  // The certificate for the key and subject, with the request's extensions when there is one.
  AutoX509 Issue(EVP_PKEY* key, std::uint64_t computerId, STACK_OF(X509_EXTENSION) * extensions,
                 CertificateRouteSettings const& use) {
    AutoX509 certificate(X509_new());
    X509* const raw = certificate.Get();
    X509_set_version(raw, 2);
    {
      std::lock_guard const lock(mutex);
      ASN1_INTEGER_set(X509_get_serialNumber(raw), ++serial);
    }
    X509_gmtime_adj(X509_getm_notBefore(raw), -long(use.startsBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(raw), long(use.validity.count()) - long(use.startsBefore.count()));
    X509_NAME* const subject = X509_get_subject_name(raw);
    std::string const name = "ComputerID:" + std::to_string(computerId);
    X509_NAME_add_entry_by_NID(subject, NID_name, MBSTRING_ASC, reinterpret_cast<unsigned char const*>(name.data()),
                               int(name.size()), -1, 0);
    X509_set_issuer_name(raw, X509_get_subject_name(authority->certificate.Get()));
    X509_set_pubkey(raw, key);
    for (int i = 0; extensions != nullptr && i < sk_X509_EXTENSION_num(extensions); ++i) {
      X509_add_ext(raw, sk_X509_EXTENSION_value(extensions, i), -1);
    }
    if (use.decorate) use.decorate(raw);
    if (X509_sign(raw, authority->key.Get(), EVP_sha256()) <= 0) throw std::runtime_error("test relay: cannot sign");
    std::lock_guard const lock(mutex);
    issued.push_back(CertificatePEM(raw));
    return certificate;
  }

  RouteReply Answer(std::string const& path, AutoX509 certificate, CertificateRouteSettings const& use,
                    Faulted const& faulted) {
    RouteReply reply;
    reply.headers.emplace_back(kStatus, "1");
    reply.headers.emplace_back("Content-Type", "text/plain");
    reply.body = "issued by the test relay\r\n" + CertificatePEM(certificate.Get());
    if (faulted.fault == CertificateFault::OneBlock) return reply;
    reply.body += CertificatePEM(authority->certificate.Get());
    if (use.sendCustomRoot && customRoot != nullptr) reply.body += CertificatePEM(customRoot);
    if (faulted.fault == CertificateFault::OpenIdentifier) {
      reply.body += "-----BEGIN IDENTIFIER-----\r\nabc";
    } else if (!use.identifier.empty()) {
      reply.body += "-----BEGIN IDENTIFIER-----\r\n" + use.identifier + "\r\n-----END IDENTIFIER-----\r\n";
    }
    (void)path;
    return reply;
  }

  // The certificate for the id (another one under that fault) and the reply that carries it;
  // the extensions are taken over.
  RouteReply IssueAndAnswer(std::string const& path, EVP_PKEY* key, std::uint64_t id,
                            STACK_OF(X509_EXTENSION) * extensions, CertificateRouteSettings const& use,
                            Faulted const& faulted) {
    if (faulted.fault == CertificateFault::OtherComputerId) id += 1;
    AutoX509 certificate = Issue(key, id, extensions, use);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return Answer(path, std::move(certificate), use, faulted);
  }

  // The fault's answer, when the fault is one that replaces the whole reply.
  static bool Replaced(Faulted const& faulted, RouteReply& reply) {
    switch (faulted.fault) {
      case CertificateFault::Conflict:
        reply = Text(409, faulted.text);
        return true;
      case CertificateFault::NotFound:
        reply = Text(404, faulted.text);
        return true;
      case CertificateFault::StatusZero:
        reply = Text(200, faulted.text);
        reply.headers.emplace_back(kStatus, "0");
        return true;
      case CertificateFault::Hang:
        reply.hang = true;
        return true;
      case CertificateFault::Oversized:
        reply = Text(200, std::string((1 << 20) + 1, 'x'));
        reply.headers.emplace_back(kStatus, "1");
        return true;
      default:
        return false;
    }
  }

  RouteReply KeyExchange(std::string const& path, RecordedRequest const& request) {
    Faulted const faulted = FaultOf(path);
    RouteReply reply;
    if (Replaced(faulted, reply)) return reply;
    if (request.method != "POST" || request.Header("content-type") != "x-zelnor-certificate-request") {
      return Text(400, "a key exchange posts a certificate request");
    }
    AutoBIO const bio(BIO_new_mem_buf(request.body.data(), int(request.body.size())));
    AutoX509_REQ const certificateRequest(PEM_read_bio_X509_REQ(bio.Get(), nullptr, nullptr, nullptr));
    if (certificateRequest.IsEmpty()) return Text(400, "no certificate request");
    AutoEVP_PKEY const key(X509_REQ_get_pubkey(certificateRequest.Get()));
    if (key.IsEmpty() || X509_REQ_verify(certificateRequest.Get(), key.Get()) != 1) {
      return Text(400, "the request's signature does not verify");
    }
    CertificateRouteSettings const use = Settings();
    std::uint64_t id = NamedComputerId(X509_REQ_get_subject_name(certificateRequest.Get()));
    if (id == 0) id = use.issuedComputerId;
    return IssueAndAnswer(path, key.Get(), id,
                          use.copyRequestExtensions ? X509_REQ_get_extensions(certificateRequest.Get()) : nullptr, use,
                          faulted);
  }

  RouteReply Update(std::string const& path, RecordedRequest const& request) {
    Faulted const faulted = FaultOf(path);
    RouteReply reply;
    if (Replaced(faulted, reply)) return reply;
    if (request.method != "GET") return Text(405, "an update is a GET");
    CertificateRouteSettings const use = Settings();
    AutoX509 current;
    if (!request.peerCertificate.empty()) {
      AutoBIO const bio(BIO_new_mem_buf(request.peerCertificate.data(), int(request.peerCertificate.size())));
      current = AutoX509(PEM_read_bio_X509(bio.Get(), nullptr, nullptr, nullptr));
    } else if (path == "/token-update-client-certificate" && use.knownCertificate != nullptr &&
               request.Header("authorization").empty()) {
      RouteReply challenge = Text(401, "a token is wanted");
      challenge.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"relay\"");
      return challenge;
    } else if (use.knownCertificate != nullptr &&
               (path != "/token-update-client-certificate" ||
                request.Header("authorization") == "Bearer " + use.token)) {
      X509_up_ref(use.knownCertificate);
      current = AutoX509(use.knownCertificate);
    }
    if (current.IsEmpty()) return Text(403, "no client certificate");
    std::uint64_t id = NamedComputerId(X509_get_subject_name(current.Get()));
    if (QueryValue(request.target, "computer-id") != std::to_string(id)) return Text(403, "another computer id");
    std::string const dns = QueryValue(request.target, "computer-dns");
    AutoEVP_PKEY const key(X509_get_pubkey(current.Get()));
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    if (!dns.empty()) {
      std::string const alternative = "DNS:" + dns;
      X509_EXTENSION* const extension =
          X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alternative.c_str());
      if (extension != nullptr) sk_X509_EXTENSION_push(extensions, extension);
    }
    return IssueAndAnswer(path, key.Get(), id, extensions, use, faulted);
  }

  RouteReply ChainVersion(std::string const& path, RecordedRequest const& request) {
    Faulted const faulted = FaultOf(path);
    RouteReply reply;
    if (Replaced(faulted, reply)) return reply;
    std::string const asked = QueryValue(request.target, "Version");
    bool const enough = !asked.empty() && Version(asked) <= Version(Settings().chainVersion);
    reply.headers.emplace_back(kStatus, enough ? "1" : "0");
    return reply;
  }

  CertificateRouteSettings Settings() const {
    std::lock_guard const lock(mutex);
    return settings;
  }
};

CertificateRoutes::CertificateRoutes(TestRelay& relay, Identity const& authority, x509_st* customRoot)
    : m_state(std::make_shared<State>()) {
  m_state->authority = &authority;
  m_state->customRoot = customRoot;
  std::weak_ptr<State> const state = m_state;
  auto route = [state](std::string path, RouteReply (State::*answer)(std::string const&, RecordedRequest const&)) {
    return [state, path, answer](RecordedRequest const& request) {
      std::shared_ptr<State> const held = state.lock();
      if (!held) return Text(404, "no such route");
      return ((*held).*answer)(path, request);
    };
  };
  for (char const* path : {"/key-exchange", "/manual-key-exchange"}) relay.AddRoute(path, route(path, &State::KeyExchange));
  for (char const* path :
       {"/update-client-certificate", "/manual-update-client-certificate", "/token-update-client-certificate"}) {
    relay.AddRoute(path, route(path, &State::Update));
  }
  relay.AddRoute("/relay-chain-version", route("/relay-chain-version", &State::ChainVersion));
  relay.AskForClientCertificates();
}

CertificateRoutes::~CertificateRoutes() = default;

void CertificateRoutes::Configure(std::function<void(CertificateRouteSettings&)> const& change) {
  std::lock_guard const lock(m_state->mutex);
  change(m_state->settings);
}

CertificateRouteSettings CertificateRoutes::Settings() const { return m_state->Settings(); }

void CertificateRoutes::SetFault(std::string const& path, CertificateFault fault, std::string const& text) {
  std::lock_guard const lock(m_state->mutex);
  m_state->faults[path] = Faulted{fault, text};
}

void CertificateRoutes::ClearFaults() {
  std::lock_guard const lock(m_state->mutex);
  m_state->faults.clear();
}

std::vector<std::string> CertificateRoutes::Issued() const {
  std::lock_guard const lock(m_state->mutex);
  return m_state->issued;
}

}  // namespace test_relay
