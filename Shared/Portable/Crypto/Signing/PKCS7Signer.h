#pragma once
// Writes the system's signed message as the content streams through: the MIME frame and the
// content go to the output while the content is digested, and at the end the detached PKCS#7
// signature part follows.
//
//   MIME-Version: 1.0
//   Content-Type: multipart/signed; protocol="application/x-pkcs7-signature"; micalg=<digest>;
//     boundary="<boundary>"   (one line)
//
//   This is an S/MIME signed message
//
//   --<boundary>
//   <content, byte for byte>
//   --<boundary>
//   Content-Type: application/x-pkcs7-signature; name="smime.p7s"
//   Content-Transfer-Encoding: base64
//   Content-Disposition: attachment; filename="smime.p7s"
//
//   <base64 of the DER signature, lines of 64 ended by LF alone>
//
//   --<boundary>--
//
// Every other line ends with CR LF. A reader digests the content's lines re-joined with CR LF,
// so the content must use CR LF for its line breaks to verify.

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Formats/MIME/Writers.h"

class PKCS7Signer : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Chooses the boundary that every message of this signer carries.
  PKCS7Signer();
  ~PKCS7Signer() override;
  PKCS7Signer(PKCS7Signer const&) = delete;
  PKCS7Signer& operator=(PKCS7Signer const&) = delete;

  // The certificate, key and extra certificates (or null) stay the caller's until the message
  // ends. The digest name is written as the "micalg" value exactly as given.
  PKCS7Signer& operator()(DataReceiver& output, x509_st* certificate, evp_pkey_st* key,
                          std::string digestName, stack_st_X509* extra);

  // A fresh structure and digest, then the head up to the content's boundary line. An unknown
  // digest name throws NewDigestBIOFailed before anything is written.
  void Start() override;
  void Receive(ConstData data) override;
  // The signature part; the output then ends. Signing failures (a key that does not belong to
  // the certificate: CertificateDoesNotMatchPrivateKey) leave a partial message behind, which the
  // caller discards.
  void ReceiveEnd() override;

  ConstData Boundary() const { return m_boundary.Text(); }

 private:
  OpenSSLUtility::SignedMessageFrame Frame() const;

  DataReceiver* m_output = nullptr;
  x509_st* m_certificate = nullptr;
  evp_pkey_st* m_key = nullptr;
  stack_st_X509* m_extra = nullptr;
  std::string m_digestName;
  AutoPKCS7 m_pkcs7;
  OpenSSLHashReceiver m_digest;
  MultipartBoundary m_boundary;
};

// The signer as the agent's writers use it: the output is started and ended once, by the writer.
class SignedDataWriter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  SignedDataWriter& operator()(DataReceiver& output, x509_st* certificate, evp_pkey_st* key,
                               std::string digestName, stack_st_X509* extra);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  ConstData Boundary() const { return m_signer.Boundary(); }

 private:
  PKCS7Signer m_signer;
  DataAppender m_appender;
  DataReceiver* m_output = nullptr;
  DataReceiver* m_bound = nullptr;
};
