/*
 * Signs a message while it streams through. The call operator stores the borrowed output,
 * certificate and key and picks the digest; Start builds a detached signedData structure and
 * writes the frame's head; Receive passes each piece of content to the output and to the digest;
 * ReceiveEnd signs the finished digest and writes the signature part. The calls must come in that
 * order, since the later ones use the pointers stored by the call operator. SignedDataWriter
 * drives one such signer through an appender and starts and ends the real output itself.
 */
#include "Crypto/Signing/PKCS7Signer.h"

#include <openssl/objects.h>

#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/Signing/OpenSSLUtility.h"

// Chosen against empty data, because the content is not known until it streams through.
PKCS7Signer::PKCS7Signer() { m_boundary.ChooseNewBoundary(ConstData(), true); }

PKCS7Signer::~PKCS7Signer() = default;

PKCS7Signer& PKCS7Signer::operator()(DataReceiver& output, x509_st* certificate, evp_pkey_st* key,
                                     std::string digestName, stack_st_X509* extra) {
  m_output = &output;
  m_certificate = certificate;
  m_key = key;
  m_extra = extra;
  m_digestName = std::move(digestName);
  m_digest(GetEVP_MD(m_digestName));
  return *this;
}

void PKCS7Signer::Start() {
  m_pkcs7 = CreatePKCS7();
  SetType(m_pkcs7.Get(), NID_pkcs7_signed);
  ContentNew(m_pkcs7.Get(), NID_pkcs7_data);
  SetDetached(m_pkcs7.Get(), true);
  AddCertificate(m_pkcs7.Get(), m_certificate);
  if (m_extra) AddCertificates(m_pkcs7.Get(), m_extra);
  m_digest.Start();

  m_output->Start();
  Frame().WriteHead(*m_output);
}

void PKCS7Signer::Receive(ConstData data) {
  m_output->Receive(data);
  m_digest.Receive(data);
}

void PKCS7Signer::ReceiveEnd() {
  // The digest must be finished before its value is read for the signer information below.
  m_digest.ReceiveEnd();
  OpenSSLUtility::SignedMessageFrame const frame = Frame();
  frame.WriteSignatureHead(*m_output);
  OpenSSLUtility::AddSignerInfo(m_pkcs7.Get(), m_certificate, m_key, m_digest.Value(),
                                GetEVP_MD(m_digestName), UStringRef<UTF8>());
  frame.WriteSignature(*m_output, m_pkcs7.Get());
  m_output->ReceiveEnd();
}

// The digest name stands unquoted as given, and a blank line precedes the closing delimiter:
// readers of earlier messages of this writer see the same bytes.
OpenSSLUtility::SignedMessageFrame PKCS7Signer::Frame() const {
  // The frame borrows the digest name and the boundary text as views, so it must not outlive this
  // signer or a change of its digest name.
  return {m_digestName, m_boundary.Text().AsStringView(), 2};
}

SignedDataWriter& SignedDataWriter::operator()(DataReceiver& output, x509_st* certificate, evp_pkey_st* key,
                                               std::string digestName, stack_st_X509* extra) {
  m_output = &output;
  m_bound = &m_signer(m_appender(output), certificate, key, std::move(digestName), extra);
  return *this;
}

void SignedDataWriter::Start() {
  m_output->Start();
  m_bound->Start();
}

void SignedDataWriter::Receive(ConstData data) { m_bound->Receive(data); }

void SignedDataWriter::ReceiveEnd() {
  m_bound->ReceiveEnd();
  m_output->ReceiveEnd();
}
