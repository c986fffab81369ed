#pragma once
// Mastheads made at test time: a multipart/related entity with header fields and parts, signed
// by certificates of a three-level hierarchy (root, registrar, signer) whose keys are made when
// the suite starts, and read back the way the masthead loader reads them.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadMaker.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/MastheadPartSet.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Formats/MIME/MessageReader.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace masthead_test {

// One part of the related body: its header lines and body text (without the final break).
struct Part {
  std::vector<std::string> headers;
  std::string body;
};

inline std::string const kRelatedBoundary = "related-boundary-5c1f";

// The signed entity: the header lines, the related body's Content-Type, the parts.
inline std::string RelatedEntity(std::vector<std::string> const& headers, std::vector<Part> const& parts,
                                 std::string const& typeParameter = "Application/x-Corvane-Site-Masthead",
                                 std::string const& mediaType = "multipart/related") {
  std::string text;
  for (std::string const& line : headers) text += line + "\r\n";
  text += "Content-Type: " + mediaType + "; type=\"" + typeParameter + "\"; boundary=\"" + kRelatedBoundary +
          "\"\r\n\r\n";
  for (Part const& part : parts) {
    text += "--" + kRelatedBoundary + "\r\n";
    for (std::string const& line : part.headers) text += line + "\r\n";
    text += "\r\n" + part.body + "\r\n";
  }
  text += "--" + kRelatedBoundary + "--\r\n";
  return text;
}

// A signer: its key and certificate, issued by a registrar of the given common name under a
// root; the signature carries the registrar.
struct Signer {
  AutoEVP_PKEY key;
  AutoX509 certificate;
  AutoX509 registrar;
};

// The root every test signer chains to.
class Hierarchy {
 public:
  Hierarchy() : m_rootKey(zln_test::ECKey()) {
    m_root = zln_test::SelfSigned("Masthead Test Root", m_rootKey.Get(), 1, CAExtensions());
  }

  Signer MakeSigner(std::string const& registrarName, long serial) const {
    Signer signer;
    AutoEVP_PKEY const registrarKey = zln_test::ECKey();
    AutoX509_NAME const registrarSubject = zln_test::Name({{NID_commonName, registrarName}});
    signer.registrar = zln_test::Certificate(registrarSubject.Get(), X509_get_subject_name(m_root.Get()),
                                             registrarKey.Get(), m_rootKey.Get(), serial, CAExtensions(),
                                             m_root.Get());
    // The signed messages carry RSA signatures; the certificates above may use any key.
    signer.key = AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(1024)));
    AutoX509_NAME const subject = zln_test::Name({{NID_commonName, "Site Owner " + std::to_string(serial)}});
    signer.certificate = zln_test::Certificate(subject.Get(), registrarSubject.Get(), signer.key.Get(),
                                               registrarKey.Get(), serial + 1000,
                                               {{NID_key_usage, "digitalSignature"}}, signer.registrar.Get());
    return signer;
  }

  X509* Root() const { return m_root.Get(); }

 private:
  static std::vector<std::pair<int, std::string>> CAExtensions() {
    return {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "keyCertSign,cRLSign"}};
  }

  AutoEVP_PKEY m_rootKey;
  AutoX509 m_root;
};

// The signed message of the entity, through the system's own signer; the same signer object
// gives every message the same boundary, so that signature parts can be moved between them.
inline std::string Sign(std::string const& entity, Signer const& signer, PKCS7Signer& writer) {
  std::string message;
  StringAppender out;
  out(message);
  AutoX509Stack const extra = zln_test::StackOf({signer.registrar.Get()});
  StartReceiveAndEnd(writer(out, signer.certificate.Get(), signer.key.Get(), "sha256", extra.Get()),
                     ConstData(std::string_view(entity)));
  return message;
}

inline std::string Sign(std::string const& entity, Signer const& signer) {
  PKCS7Signer writer;
  return Sign(entity, signer, writer);
}

// The first message with the signature part of the second added after its own; both must come
// from one writer.
inline std::string WithSignatureOf(std::string const& first, std::string const& second, std::string const& boundary) {
  std::string const closing = "\r\n--" + boundary + "--";
  std::string const signatureStart = "\r\n--" + boundary + "\r\nContent-Type: application/x-pkcs7-signature";
  std::size_t const from = second.find(signatureStart);
  std::size_t const to = second.find(closing);
  std::size_t const at = first.find(closing);
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  EXPECT_NE(at, std::string::npos);
  return first.substr(0, at) + second.substr(from, to - from) + first.substr(at);
}

// The entity signed by each signer in turn, one signature part each.
inline std::string SignedByEach(std::string const& entity, std::vector<Signer const*> const& signers) {
  PKCS7Signer writer;
  std::string message;
  for (Signer const* signer : signers) {
    std::string const once = Sign(entity, *signer, writer);
    message = message.empty() ? once : WithSignatureOf(message, once, std::string(writer.Boundary().AsStringView()));
  }
  return message;
}

// Accepts every signer whose chain reaches the trusted root.
class TrustingPolicy : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

// What the reader makes of one masthead.
struct ReadMasthead {
  MastheadHeaderSet headers;
  MastheadPartSet parts;
  bool relevant = false;
};

// Reads the masthead text as the loader does: the message through MastheadMaker into a header
// set, the related body's parts into a part set; the guard takes the relevance clause.
inline ReadMasthead Read(std::string const& text, GuardReceiverBase& guard) {
  ReadMasthead result;
  MastheadHeaderSetMaker headers(guard);
  MastheadPartLocator locator;
  MessageMaker partReader;
  MastheadMaker maker;
  MessageMaker reader(maker(headers(result.headers, MastheadHeaderSet::kSupportedVersion), partReader(locator(result.parts))));
  LineMaker lines(reader);
  StartReceiveAndEnd(lines, ConstData(std::string_view(text)));
  result.relevant = headers.TestRelevance();
  return result;
}

inline ReadMasthead Read(std::string const& text) {
  GuardReceiverBase ignoring;
  return Read(text, ignoring);
}

// The bytes a part entry of the set points at.
inline std::string PartText(std::string const& text, std::uint64_t part) {
  Range<unsigned long long> const bytes = MastheadPartSet::Bytes(part);
  if (bytes.End() <= bytes.Start()) return "";
  return text.substr(bytes.Start(), bytes.End() - bytes.Start());
}

}  // namespace masthead_test
