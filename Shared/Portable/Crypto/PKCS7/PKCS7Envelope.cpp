#include "Crypto/PKCS7/PKCS7Envelope.h"

#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/ASN1SetEncoders.h"
#include "Crypto/PKCS7/PKCS7Structures.h"

namespace {

constexpr unsigned char kIndefiniteSequence[] = {0x30, 0x80};
constexpr unsigned char kIndefiniteExplicit[] = {0xA0, 0x80};
constexpr unsigned char kFourClosingPairs[8] = {};

void Write(DataReceiver& out, std::vector<unsigned char> const& der) {
  out.Receive(ConstData(der.data(), der.size()));
}

// A value decoded with its item, freed with it unless handed over.
class Decoded {
 public:
  Decoded(ConstData element, ASN1_ITEM const* item) : m_item(item) {
    unsigned char const* cursor = element.begin();
    m_value = ASN1_item_d2i(nullptr, &cursor, long(element.size()), item);
    if (!m_value) throw ASN1Decode_Failed();
    if (cursor != element.end()) {
      ASN1_item_free(m_value, m_item);
      throw FormatError();
    }
  }
  ~Decoded() { ASN1_item_free(m_value, m_item); }
  Decoded(Decoded const&) = delete;
  Decoded& operator=(Decoded const&) = delete;

  template <typename T>
  T* Get() const {
    return reinterpret_cast<T*>(m_value);
  }
  template <typename T>
  T* Release() {
    return reinterpret_cast<T*>(std::exchange(m_value, nullptr));
  }

 private:
  ASN1_VALUE* m_value = nullptr;
  ASN1_ITEM const* m_item;
};

void ReadOneExpecting(DataReader& source, unsigned char expected) {
  unsigned char byte = 0;
  source >> Data(&byte, 1);
  if (byte != expected) throw FormatError();
}

void ReadExpecting(DataReader& source, ConstData expected) {
  for (unsigned char byte : expected) ReadOneExpecting(source, byte);
}

ConstData ReadElement(DataReader& source, ExpandableBuffer<512>& element) {
  element.Rewind();
  ReadASN1(source, element, kEnvelopeHeadElementLimit);
  return element.Filled();
}

// Reads everything in front of the encrypted content into an envelope structure that OpenSSL's
// decoding chain accepts; the encrypted content itself is left in the source.
AutoPKCS7 ReadEnvelopeHead(DataReader& source) {
  ExpandableBuffer<512> element;
  ReadExpecting(source, ConstData(kIndefiniteSequence, 2));
  {
    Decoded const type(ReadElement(source, element), ASN1_ITEM_rptr(ASN1_OBJECT));
    if (OBJ_obj2nid(type.Get<ASN1_OBJECT>()) != NID_pkcs7_enveloped) throw FormatError();
  }
  ReadExpecting(source, ConstData(kIndefiniteExplicit, 2));
  ReadExpecting(source, ConstData(kIndefiniteSequence, 2));
  Decoded version(ReadElement(source, element), ASN1_ITEM_rptr(ASN1_INTEGER));
  Decoded recipients(ReadElement(source, element), ASN1_ITEM_rptr(PKCS7_RECIP_INFOStack));
  ReadExpecting(source, ConstData(kIndefiniteSequence, 2));
  Decoded contentType(ReadElement(source, element), ASN1_ITEM_rptr(ASN1_OBJECT));
  Decoded algorithm(ReadElement(source, element), ASN1_ITEM_rptr(X509_ALGOR));

  AutoPKCS7 pkcs7 = CreatePKCS7();
  SetType(pkcs7.Get(), NID_pkcs7_enveloped);
  PKCS7_ENVELOPE* const envelope = GetEnveloped(pkcs7.Get());
  ASN1_INTEGER_free(envelope->version);
  envelope->version = version.Release<ASN1_INTEGER>();
  sk_PKCS7_RECIP_INFO_pop_free(envelope->recipientinfo, PKCS7_RECIP_INFO_free);
  envelope->recipientinfo = recipients.Release<STACK_OF(PKCS7_RECIP_INFO)>();
  ASN1_OBJECT_free(envelope->enc_data->content_type);
  envelope->enc_data->content_type = contentType.Release<ASN1_OBJECT>();
  X509_ALGOR_free(envelope->enc_data->algorithm);
  envelope->enc_data->algorithm = algorithm.Release<X509_ALGOR>();
  return pkcs7;
}

bool NamesRecipient(PKCS7_RECIP_INFO const* recipient, X509* certificate) {
  if (!recipient || !recipient->issuer_and_serial || !certificate) return false;
  PKCS7_ISSUER_AND_SERIAL const* const id = recipient->issuer_and_serial;
  ASN1_INTEGER const* const serial = X509_get0_serialNumber(certificate);
  X509_NAME const* const issuer = X509_get_issuer_name(certificate);
  return id->issuer && id->serial && serial && issuer && X509_NAME_cmp(id->issuer, issuer) == 0 &&
         ASN1_INTEGER_cmp(id->serial, serial) == 0;
}

}  // namespace

EnvelopeWithoutRecipients::EnvelopeWithoutRecipients()
    : ExceptionPL(UTF8Ref("A PKCS#7 envelope was to be sealed for no recipient, so nobody could ever open "
                          "it: nothing was written")) {}

PKCS7Encryptor::PKCS7Encryptor() = default;
PKCS7Encryptor::~PKCS7Encryptor() = default;

PKCS7Encryptor& PKCS7Encryptor::operator()(DataReceiver& output, stack_st_X509* recipients,
                                           evp_cipher_st const* cipher) {
  m_output = &output;
  m_recipients = recipients;
  m_cipher = cipher;
  return *this;
}

void PKCS7Encryptor::Start() {
  CheckOpenSSLInitialized();
  if (m_recipients == nullptr || sk_X509_num(m_recipients) <= 0) throw EnvelopeWithoutRecipients();
  m_chain = AutoBIODeque();
  m_pkcs7 = CreatePKCS7();
  SetType(m_pkcs7.Get(), NID_pkcs7_enveloped);
  SetCipher(m_pkcs7.Get(), m_cipher);
  AddRecipients(m_pkcs7.Get(), m_recipients);
  m_encoder(m_appender(*m_output));
  m_chain = PKCS7DataInit(m_pkcs7.Get(), m_encoder);

  PKCS7 const* const pkcs7 = m_pkcs7.Get();
  PKCS7_ENVELOPE const* const envelope = pkcs7->d.enveloped;
  m_output->Start();
  m_output->Receive(ConstData(kIndefiniteSequence, 2));
  Write(*m_output, ASN1Encode(pkcs7->type));
  m_output->Receive(ConstData(kIndefiniteExplicit, 2));
  m_output->Receive(ConstData(kIndefiniteSequence, 2));
  Write(*m_output, ASN1Encode(envelope->version));
  Write(*m_output, ASN1EncodeSet(envelope->recipientinfo));
  m_output->Receive(ConstData(kIndefiniteSequence, 2));
  Write(*m_output, ASN1Encode(envelope->enc_data->content_type));
  Write(*m_output, ASN1Encode(envelope->enc_data->algorithm));
  m_encoder.Start();
}

void PKCS7Encryptor::Receive(ConstData data) { m_chain.Front() << data; }

void PKCS7Encryptor::ReceiveEnd() {
  FlushBIO(m_chain.Front());
  m_encoder.ReceiveEnd();
  m_output->Receive(ConstData(kFourClosingPairs, sizeof kFourClosingPairs));
  m_output->ReceiveEnd();
}

void PKCS7Decryptor::CapturingReader::Reset() { m_inner.Reset(); }

bool PKCS7Decryptor::CapturingReader::Finished() const {
  try {
    return m_captured != nullptr || m_inner.Finished();
  } catch (...) {
    m_captured = std::current_exception();
    throw;
  }
}

void PKCS7Decryptor::CapturingReader::operator>>(Buffer& buffer) {
  if (m_captured) std::rethrow_exception(m_captured);
  try {
    m_inner >> buffer;
  } catch (...) {
    m_captured = std::current_exception();
    throw;
  }
}

void PKCS7Decryptor::CapturingReader::RethrowCaptured() {
  if (m_captured) std::rethrow_exception(std::exchange(m_captured, nullptr));
}

PKCS7Decryptor::PKCS7Decryptor() = default;
PKCS7Decryptor::~PKCS7Decryptor() = default;

PKCS7Decryptor& PKCS7Decryptor::operator()(std::vector<EncryptionCredentials> const& credentials,
                                           DataReader& source) {
  CheckOpenSSLInitialized();
  m_chain = AutoBIODeque();
  m_ended = true;
  m_holdsLookAhead = false;
  if (&credentials != &m_credentials) m_credentials = credentials;
  m_source = &source;
  m_capturing.Clear();  // a failure of an earlier envelope is no concern of this one
  m_pkcs7 = ReadEnvelopeHead(source);

  EncryptionCredentials const* chosen = nullptr;
  STACK_OF(PKCS7_RECIP_INFO)* const recipients = GetEnveloped(m_pkcs7.Get())->recipientinfo;
  for (int i = 0; chosen == nullptr && i < sk_PKCS7_RECIP_INFO_num(recipients); ++i) {
    for (EncryptionCredentials const& candidate : credentials) {
      if (NamesRecipient(sk_PKCS7_RECIP_INFO_value(recipients, i), candidate.Certificate())) {
        chosen = &candidate;
        break;
      }
    }
  }
  if (chosen == nullptr) throw NoMatchingRecipient();
  m_decoder(source);
  m_chain = PKCS7DataDecode(m_pkcs7.Get(), chosen->PrivateKey(), m_capturing, chosen->Certificate());
  m_ended = false;
  return *this;
}

void PKCS7Decryptor::Reset() {
  if (m_source == nullptr) return;
  m_source->Reset();
  (*this)(m_credentials, *m_source);
}

bool PKCS7Decryptor::ReadChain(Buffer& buffer) const {
  int const wanted = int(std::min<std::uint64_t>(buffer.RoomLength(), INT_MAX));
  int const read = BIO_read(m_chain.Front(), buffer.Cursor(), wanted);
  m_capturing.RethrowCaptured();
  if (read > 0) {
    buffer.Advance(std::uint64_t(read));
    return true;
  }
  if (read < 0 || BIO_get_cipher_status(m_chain.Front()) != 1) throw PKCS7DecryptFailed();
  m_ended = true;
  try {
    for (unsigned char byte : kFourClosingPairs) ReadOneExpecting(*m_source, byte);
  } catch (FormatError const&) {
    throw EnvelopeNotClosed();
  }
  return false;
}

bool PKCS7Decryptor::Finished() const {
  if (m_ended) return true;
  if (m_holdsLookAhead) return false;
  Buffer one(Data(&m_lookAhead, 1));
  m_holdsLookAhead = ReadChain(one);
  return !m_holdsLookAhead;
}

void PKCS7Decryptor::operator>>(Buffer& buffer) {
  if (buffer.Full()) return;
  if (m_holdsLookAhead) {
    buffer << m_lookAhead;
    m_holdsLookAhead = false;
  }
  if (!m_ended && !buffer.Full()) ReadChain(buffer);
}

bool EnvelopeHasAllRecipients(stack_st_X509* certificates, ConstData envelope) {
  CheckOpenSSLInitialized();
  if (certificates == nullptr || sk_X509_num(certificates) == 0) return true;
  ConstDataReader source(envelope);
  AutoPKCS7 const pkcs7 = ReadEnvelopeHead(source);
  STACK_OF(PKCS7_RECIP_INFO)* const recipients = GetEnveloped(pkcs7.Get())->recipientinfo;
  for (int c = 0; c < sk_X509_num(certificates); ++c) {
    bool found = false;
    for (int r = 0; !found && r < sk_PKCS7_RECIP_INFO_num(recipients); ++r)
      found = NamesRecipient(sk_PKCS7_RECIP_INFO_value(recipients, r), sk_X509_value(certificates, c));
    if (!found) return false;
  }
  return true;
}

namespace {

// The envelope as the container's service hands it out: it passes bytes only, since the
// container starts and ends its output itself.
class ServiceEncryptor : public DataReceiver {
 public:
  using DataReceiver::Receive;
  ServiceEncryptor(DataReceiver& output, stack_st_X509* recipients, evp_cipher_st const* cipher) {
    m_encryptor(m_appender(output), recipients, cipher);
  }
  void Start() override { m_encryptor.Start(); }
  void Receive(ConstData data) override { m_encryptor.Receive(data); }
  void ReceiveEnd() override { m_encryptor.ReceiveEnd(); }

 private:
  DataAppender m_appender;
  PKCS7Encryptor m_encryptor;
};

}  // namespace

std::unique_ptr<DataReceiver> PKCS7EnvelopeService::MakeEncryptor(DataReceiver& output,
                                                                  stack_st_X509* recipients,
                                                                  evp_cipher_st const* cipher) {
  return std::make_unique<ServiceEncryptor>(output, recipients, cipher);
}

std::unique_ptr<DataReader> PKCS7EnvelopeService::MakeDecryptor(
    std::vector<EncryptionCredentials> const& credentials, DataReader& source) {
  auto decryptor = std::make_unique<PKCS7Decryptor>();
  (*decryptor)(credentials, source);
  return decryptor;
}

bool PKCS7EnvelopeService::HasAllRecipients(stack_st_X509* certificates, ConstData envelope) {
  return EnvelopeHasAllRecipients(certificates, envelope);
}

void InstallPKCS7EnvelopeService() {
  static PKCS7EnvelopeService service;
  InstallEnvelopeService(&service);
}
