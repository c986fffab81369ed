#pragma once
// The encrypted file container ("##SE001"): the seven signature characters and a zero byte, then
// a PKCS#7 envelope for one recipient, sealed and opened by the installed envelope service
// (Crypto/Envelope/EnvelopeService.h).

#include <memory>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/Envelope/EnvelopeService.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/DataReader.h"

struct evp_cipher_st;

ConstData EncryptedFileSignature();

class EncryptedFileWriter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  EncryptedFileWriter();
  ~EncryptedFileWriter() override;
  EncryptedFileWriter(EncryptedFileWriter const&) = delete;
  EncryptedFileWriter& operator=(EncryptedFileWriter const&) = delete;

  // Seals for the one certificate with the cipher (for example AES-256-CBC); the cipher must
  // outlive the stream. Throws EnvelopeServiceNotInstalled when the program has no envelope.
  EncryptedFileWriter& operator()(DataReceiver& next, x509_st* recipient, evp_cipher_st const* cipher);

  // Starts the next receiver, passes the signature and starts the envelope.
  void Start() override;
  void Receive(ConstData data) override;
  // Ends the envelope, then the next receiver.
  void ReceiveEnd() override;

 private:
  AutoX509Stack m_recipients;
  DataAppender m_appender;
  DataReceiver* m_next = nullptr;
  std::unique_ptr<DataReceiver> m_encryptor;
};

// Whether every certificate of the stack is a recipient of the envelope at the start of the
// bytes (which follow the container's signature); true for an empty stack.
bool EncryptedTextHasAllRecipients(stack_st_X509* certificates, ConstData envelope);

class EncryptedFileReader : public DataReader {
 public:
  using DataReader::operator>>;
  EncryptedFileReader();
  ~EncryptedFileReader() override;
  EncryptedFileReader(EncryptedFileReader const&) = delete;
  EncryptedFileReader& operator=(EncryptedFileReader const&) = delete;

  // Checks the signature (FormatError when it differs; NoMoreData when the source is shorter)
  // and opens the envelope with the first credential that matches its earliest recipient entry
  // (NoMatchingRecipient when none does). Answers the reader of the plaintext, which is this.
  DataReader& operator()(std::vector<EncryptionCredentials> const& credentials, DataReader& source);

  // Back to the first byte of the plaintext: resets the source and opens the container again
  // with the same credentials.
  void Reset() override;
  bool Finished() const override;
  void operator>>(Buffer& buffer) override;

 private:
  std::vector<EncryptionCredentials> m_credentials;
  DataReader* m_source = nullptr;
  std::unique_ptr<DataReader> m_decryptor;
};
