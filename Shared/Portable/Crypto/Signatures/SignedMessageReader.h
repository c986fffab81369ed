#pragma once
// Reading the system's signed message: a MIME "multipart/signed" entity whose first part is the
// signed content and whose later parts are detached PKCS#7 signatures. The verifying reader
// passes the content on line by line while digesting it with every "micalg" algorithm, collects
// the signatures and verifies every signer at the end of the message; authorising the signers is
// the caller's next step. The lighter reader keeps the content and ignores the signatures.
//
// Signed messages are outside input: a signature part longer than kMaxSignatureSize and
// signature parts beyond kMaxSignatures are dropped, never buffered.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/Parts/MessagePartMaker.h"
#include "Formats/MIME/Parts/SignatureSplitter.h"
#include "Formats/MIME/StructuredFields.h"
#include "Formats/MIME/TransferEncodings.h"

class PKCS7SignatureSet;
class SignatureSet;
class SignatureAcceptancePolicy;
class IANANamedTextEncoding;

class MultipartSignedReceiver {
 public:
  virtual ~MultipartSignedReceiver();
  virtual void Start(unsigned long long position);
  // The receiver of the signed part's lines; the algorithms are those of "micalg".
  virtual LineReceiver& StartSignedPart(HashAlgorithmSet algorithms);
  virtual LineReceiver& StartSignaturePart();
  virtual void ReceiveEnd(unsigned long long position);
};

class MultipartSignedSignatureIgnorer : public MultipartSignedReceiver {
 public:
  MultipartSignedSignatureIgnorer& operator()(LineReceiver& content);
  LineReceiver& StartSignedPart(HashAlgorithmSet algorithms) override;

 private:
  LineReceiver* m_content = &LineReceiver::Ignore();
};

class MultipartSignedMaker : public MultipartReceiver {
 public:
  MultipartSignedMaker& operator()(MultipartSignedReceiver& target, HashAlgorithmSet const& algorithms);
  void Start(unsigned long long position) override;
  LineReceiver& StartPart(unsigned long long position) override;
  void EndPart(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartSignedReceiver* m_target = nullptr;
  HashAlgorithmSet m_algorithms;
  bool m_firstPart = true;
};

// Reads the signed part without digesting or verifying anything.
class MultipartSignedSplitter : public MessageReceiver {
 public:
  MessageReceiver& operator()(MultipartSignedReceiver& target);
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  // Throws NotASignedMessage unless the type is multipart/signed.
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MultipartSignedReceiver* m_target = nullptr;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  MultipartSignedMaker m_signedMaker;
  MultipartMaker m_multipartMaker;
  std::string m_boundary;
};

// Collects one DER signature and hands it to the set when it is a detached signedData.
class PKCS7SignatureMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::size_t kMaxSignatureSize = 4u << 20;

  PKCS7SignatureMaker& operator()(PKCS7SignatureSet& set);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  PKCS7SignatureSet* m_set = nullptr;
  AutoBIO m_bio;
  std::size_t m_size = 0;
  bool m_tooLong = false;
};

// One signature part: its own header and its transfer-encoded body.
class SignatureMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kMaxSignatures = 16;

  MessageReceiver& operator()(SignatureSet& set);
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  SignatureSet* m_set = nullptr;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  zln_detail::BoundedText<32> m_encoding;
  TransferDecodingDataMaker m_decoder;
  PKCS7SignatureMaker m_signature;
  std::size_t m_parts = 0;
};

// The verifying reader.
class SignedMessageMaker : public MessageReceiver {
 public:
  MessageReceiver& operator()(LineReceiver& content, SignatureSet& set);
  // Clears the set.
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  // Throws NotASignedMessage unless the type is multipart/signed; nothing reached the content
  // receiver then.
  LineReceiver& StartBody(unsigned long long position) override;
  // Verifies every signer of every signature against the content digests.
  void ReceiveEnd(unsigned long long position) override;

 private:
  SignatureSet* m_set = nullptr;
  LineReceiver* m_content = &LineReceiver::Ignore();
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  HashSet m_hashes;
  SignatureMaker m_signatureMaker;
  MessageMaker m_signatureParts;
  SignatureSplitter m_splitter;
  MultipartSplitter m_multipart;
  std::string m_boundary;
};

// Reads, verifies and authorises a whole signed message held in memory; returns only when a
// signer was verified and authorised, the content having then been received.
void VerifySignature(ConstData message, LineReceiver& content, SignatureSet& set,
                     SignatureAcceptancePolicy const& policy);
void VerifySignature(UStringRef<UTF8> const& message, LineReceiver& content, SignatureSet& set,
                     SignatureAcceptancePolicy const& policy);
void VerifySignature(UStringRef<IANANamedTextEncoding> const& message, LineReceiver& content,
                     SignatureSet& set, SignatureAcceptancePolicy const& policy);

// Splits a multipart/signed body met inside a nested message: the content part goes to the
// part maker as a message while it is digested, the signatures are collected. The receiver
// asks for the verdict on the body that just ended from its RecurseEnd, before the part maker
// releases the splitter.
class CheckSignatureSplitterFactory : public MessageSplitterFactory {
 public:
  CheckSignatureSplitterFactory();
  ~CheckSignatureSplitterFactory() override;

  LineReceiver& CreateSplitter(MessageReceiver& target, ContentTypeReceiver& contentType) override;
  void Release(LineReceiver& splitter) override;

  // Verifies the most recent body's signers against its digests, authorises them with the
  // policy and throws the verdict (see SignatureSet).
  void VerifyLatest(SignatureAcceptancePolicy const& policy);

 private:
  struct Entry;
  std::vector<std::unique_ptr<Entry>> m_entries;
};
