#pragma once
// The PKCS#7 envelope (envelopedData) streamed in BER with indefinite lengths, so that neither
// side holds the content whole:
//
//   30 80  <type envelopedData>  A0 80  30 80  <version> <SET OF RecipientInfo>
//          30 80  <type data> <cipher with its IV>  A0 80 { 04 <len> <ciphertext> }... 00 00
//          00 00  00 00  00 00  00 00
//
// The ciphertext pieces are at most 1,024 bytes. OpenSSL's PKCS#7 and CMS readers open it.

#include <cstdint>
#include <exception>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/ASN1/ASN1Stream.h"
#include "Crypto/Envelope/EnvelopeService.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/DataReader.h"

struct evp_cipher_st;

// An envelope with no recipient could never be opened, and what went into it would be lost
// without a word: sealing refuses it before anything is written.
class EnvelopeWithoutRecipients : public ExceptionPL {
 public:
  EnvelopeWithoutRecipients();
};

// The content ended, but the bytes that close the envelope's four open elements differ.
class EnvelopeNotClosed : public FormatError {};

class PKCS7Encryptor : public DataReceiver {
 public:
  using DataReceiver::Receive;
  PKCS7Encryptor();
  ~PKCS7Encryptor() override;
  PKCS7Encryptor(PKCS7Encryptor const&) = delete;
  PKCS7Encryptor& operator=(PKCS7Encryptor const&) = delete;

  // The recipients and the cipher stay the caller's and must outlive the stream.
  PKCS7Encryptor& operator()(DataReceiver& output, stack_st_X509* recipients, evp_cipher_st const* cipher);

  // Makes the structure (a fresh content key and IV, the key encrypted for every recipient),
  // starts the output and writes everything up to the first ciphertext piece. Throws
  // EnvelopeWithoutRecipients for an empty stack, the PKCS#7 failures otherwise.
  void Start() override;
  void Receive(ConstData data) override;
  // The last cipher block with its padding, the end of the content, the four closing pairs; then
  // ends the output.
  void ReceiveEnd() override;

 private:
  stack_st_X509* m_recipients = nullptr;
  evp_cipher_st const* m_cipher = nullptr;
  DataReceiver* m_output = nullptr;
  AutoPKCS7 m_pkcs7;
  DataAppender m_appender;
  ASN1IndefiniteStringEncoder m_encoder;
  AutoBIODeque m_chain;
};

// The longest element of an envelope's head that a reader accepts: the recipient set with a few
// thousand recipients fits easily, an announced length of gigabytes never reaches an allocation.
constexpr std::uint32_t kEnvelopeHeadElementLimit = 1024 * 1024;

class PKCS7Decryptor : public DataReader {
 public:
  using DataReader::operator>>;
  PKCS7Decryptor();
  ~PKCS7Decryptor() override;
  PKCS7Decryptor(PKCS7Decryptor const&) = delete;
  PKCS7Decryptor& operator=(PKCS7Decryptor const&) = delete;

  // Reads the envelope's head from the source and opens it with the credential that matches the
  // earliest recipient entry (issuer and serial number). Throws FormatError for a wrong
  // structure, ASN1Decode_Failed for an undecodable element, ASN1ElementTooLong past the limit,
  // NoMatchingRecipient when no credential is a recipient. The source must outlive the reader.
  PKCS7Decryptor& operator()(std::vector<EncryptionCredentials> const& credentials, DataReader& source);

  // Back to the first byte of the content: resets the source and opens the envelope again with
  // the same credentials.
  void Reset() override;
  bool Finished() const override;
  // Decrypted bytes; at the end of the content, checks the cipher's padding (PKCS7DecryptFailed
  // when it is wrong: a damaged ciphertext or a key that does not belong to the recipient) and
  // the closing bytes (EnvelopeNotClosed).
  void operator>>(Buffer& buffer) override;

 private:
  // Between the cipher and the string decoder: keeps the decoder's exception, which the BIO
  // layer would turn into a bare failure, to throw it again on this side.
  class CapturingReader : public DataReader {
   public:
    explicit CapturingReader(DataReader& inner) : m_inner(inner) {}
    void Reset() override;
    bool Finished() const override;
    void operator>>(Buffer& buffer) override;
    void RethrowCaptured();
    void Clear() { m_captured = nullptr; }

   private:
    DataReader& m_inner;
    mutable std::exception_ptr m_captured;
  };

  // One read from the chain into the buffer; false at the end of the content, which it checks.
  bool ReadChain(Buffer& buffer) const;

  std::vector<EncryptionCredentials> m_credentials;
  DataReader* m_source = nullptr;
  ASN1IndefiniteStringDecoder m_decoder;
  mutable CapturingReader m_capturing{m_decoder};
  AutoPKCS7 m_pkcs7;
  AutoBIODeque m_chain;
  mutable unsigned char m_lookAhead = 0;
  mutable bool m_holdsLookAhead = false;
  mutable bool m_ended = true;
};

// Whether every certificate of the stack is a recipient of the envelope whose head begins the
// bytes (true for an empty stack). Throws as the decryptor's head reading does.
bool EnvelopeHasAllRecipients(stack_st_X509* certificates, ConstData envelope);

// The envelope service over these classes, for the encrypted file container.
class PKCS7EnvelopeService : public EnvelopeService {
 public:
  std::unique_ptr<DataReceiver> MakeEncryptor(DataReceiver& output, stack_st_X509* recipients,
                                              evp_cipher_st const* cipher) override;
  std::unique_ptr<DataReader> MakeDecryptor(std::vector<EncryptionCredentials> const& credentials,
                                            DataReader& source) override;
  bool HasAllRecipients(stack_st_X509* certificates, ConstData envelope) override;
};

// Installs one process-wide PKCS7EnvelopeService (InstallEnvelopeService).
void InstallPKCS7EnvelopeService();
