#include "Files/Containers/EncryptedContainer.h"

#include <openssl/x509.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

ConstData EncryptedFileSignature() { return ConstData("##SE001\0", 8); }

EncryptedFileWriter::EncryptedFileWriter() = default;
EncryptedFileWriter::~EncryptedFileWriter() = default;

EncryptedFileWriter& EncryptedFileWriter::operator()(DataReceiver& next, x509_st* recipient,
                                                     evp_cipher_st const* cipher) {
  CheckOpenSSLInitialized();
  EnvelopeService& service = TheEnvelopeService();
  AutoX509Stack recipients(sk_X509_new_null());
  if (recipients.IsEmpty()) throw CreateX509StackFailed();
  if (X509_up_ref(recipient) != 1) throw DuplicateX509_Failed();
  if (sk_X509_push(recipients.Get(), recipient) <= 0) {
    X509_free(recipient);
    throw CreateX509StackFailed();
  }
  m_encryptor.reset();
  m_recipients = std::move(recipients);
  m_next = &next;
  m_encryptor = service.MakeEncryptor(m_appender(next), m_recipients.Get(), cipher);
  return *this;
}

void EncryptedFileWriter::Start() {
  m_next->Start();
  m_next->Receive(EncryptedFileSignature());
  m_encryptor->Start();
}

void EncryptedFileWriter::Receive(ConstData data) { m_encryptor->Receive(data); }

void EncryptedFileWriter::ReceiveEnd() {
  m_encryptor->ReceiveEnd();
  m_next->ReceiveEnd();
}

bool EncryptedTextHasAllRecipients(stack_st_X509* certificates, ConstData envelope) {
  CheckOpenSSLInitialized();
  if (certificates == nullptr || sk_X509_num(certificates) == 0) return true;
  return TheEnvelopeService().HasAllRecipients(certificates, envelope);
}

EncryptedFileReader::EncryptedFileReader() = default;
EncryptedFileReader::~EncryptedFileReader() = default;

DataReader& EncryptedFileReader::operator()(std::vector<EncryptionCredentials> const& credentials,
                                            DataReader& source) {
  CheckOpenSSLInitialized();
  m_decryptor.reset();
  if (&credentials != &m_credentials) m_credentials = credentials;
  m_source = &source;
  unsigned char signature[8];
  source >> Data(signature, sizeof signature);
  if (!(ConstData(signature, sizeof signature) == EncryptedFileSignature())) throw FormatError();
  m_decryptor = TheEnvelopeService().MakeDecryptor(credentials, source);
  return *this;
}

void EncryptedFileReader::Reset() {
  if (m_source == nullptr) return;
  m_decryptor.reset();
  m_source->Reset();
  (*this)(m_credentials, *m_source);
}

bool EncryptedFileReader::Finished() const { return m_decryptor == nullptr || m_decryptor->Finished(); }

void EncryptedFileReader::operator>>(Buffer& buffer) {
  if (m_decryptor != nullptr) *m_decryptor >> buffer;
}
