#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "Core/Owned.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Base/SecureRandom.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileIO.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace {

// RFC 2253 escaping of special and control characters, quoting where needed, UTF-8 output,
// unknown fields dumped as DER in hexadecimal, ", " between components and " + " inside
// multi-valued ones, short field names.
constexpr unsigned long kNamePrintFlags = 0x2031B;
// RFC 2253 escaping, quoting and UTF-8 output.
constexpr unsigned long kStringPrintFlags = 0x19;
// The longest algorithm name taken.
constexpr std::size_t kAlgorithmNameLimit = 257;

evp_md_st const* GetHashFunction(HashAlgorithm::Type type) {
  using Function = evp_md_st const* (*)();
  static constexpr std::array<Function, 6> kFunctions{Md5, Sha1, Sha224, Sha256, Sha384, Sha512};
  if (type >= kFunctions.size()) throw InvalidHashAlgorithm();
  return kFunctions[type]();
}

// The digest's receiver, started; MD5 refused by a FIPS library says so in the inspectors' words.
void StartReceiver(OpenSSLHashReceiver& receiver, HashAlgorithm::Type type) {
  evp_md_st const* const digest = GetHashFunction(type);
  try {
    receiver(digest).Start();
  } catch (NewDigestBIOFailed const&) {
    if (type == HashAlgorithm::kMD5 && CurrentFIPSMode()) throw InvalidHashFipsAlgorithm();
    throw;
  }
}

std::string MemoryText(bio_st* bio) {
  char* bytes = nullptr;
  long const length = BIO_get_mem_data(bio, &bytes);
  return length > 0 ? std::string(bytes, std::size_t(length)) : std::string();
}

struct FreeBIGNUM {
  void operator()(BIGNUM* number) const { BN_free(number); }
};

SharedUString<UTF8> Shared(std::string const& text) { return SharedUString<UTF8>(UTF8Ref(text)); }

std::string SerialNumberText(X509* certificate) {
  ASN1_INTEGER const* const serial = X509_get0_serialNumber(certificate);
  if (!serial) throw CertificateDataError();
  Owned<BIGNUM*, FreeBIGNUM> const number(ASN1_INTEGER_to_BN(serial, nullptr));
  if (!number.Get()) throw CertificateDataError();
  AutoBIO const bio = NewBIO(BIO_s_mem());
  if (BN_print(bio.Get(), number.Get()) != 1) throw CertificateDataError();
  std::string text = MemoryText(bio.Get());
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; });
  return text;
}

std::string NameText(X509_NAME const* name) {
  if (!name) throw CertificateDataError();
  AutoBIO const bio = NewBIO(BIO_s_mem());
  if (X509_NAME_print_ex(bio.Get(), name, 0, kNamePrintFlags) < 0) throw CertificateDataError();
  return MemoryText(bio.Get());
}

// Empty when the object has no NID or no long name.
std::string AlgorithmName(ASN1_OBJECT const* object) {
  if (!object) return std::string();
  int const nid = OBJ_obj2nid(object);
  if (nid == NID_undef) return std::string();
  char const* const name = OBJ_nid2ln(nid);
  if (!name) return std::string();
  std::string_view const text(name);
  return std::string(text.substr(0, kAlgorithmNameLimit));
}

}  // namespace

ConstData InvalidHashAlgorithm::Message() const { return ConstData(std::string_view("Invalid hash algorithm")); }

ConstData InvalidHashFipsAlgorithm::Message() const {
  return ConstData(std::string_view("Hash algorithm not available in fips mode"));
}

InspectorCertificateData::InspectorCertificateData(x509_st* certificate) {
  version = std::int32_t(GetVersion(certificate));
  std::string const fingerprint = SHA1Hash(certificate).AsHexString();
  sha1 = ConstDataOfCapacity<40>(ConstData(std::string_view(fingerprint)));
  ASN1_TIME const* const notBefore = X509_get0_notBefore(certificate);
  if (!notBefore) throw MissingNotBeforeValue();
  invalidBefore = Instant(ReadASN1_TIME(notBefore));
  invalidAfter = NotAfter(certificate);
  serialNumber = Shared(SerialNumberText(certificate));
  subject = Shared(NameText(X509_get_subject_name(certificate)));
  issuer = Shared(NameText(X509_get_issuer_name(certificate)));

  ASN1_OBJECT const* signatureObject = nullptr;
  if (X509_ALGOR const* const algorithm = X509_get0_tbs_sigalg(certificate))
    X509_ALGOR_get0(&signatureObject, nullptr, nullptr, algorithm);
  signatureAlgorithm = Shared(AlgorithmName(signatureObject));

  ASN1_OBJECT* keyObject = nullptr;
  if (X509_PUBKEY* const key = X509_get_X509_PUBKEY(certificate))
    X509_PUBKEY_get0_param(&keyObject, nullptr, nullptr, nullptr, key);
  publicKeyAlgorithm = Shared(AlgorithmName(keyObject));

  // Only the first common name counts, as the inspectors always showed it.
  X509_NAME* const name = X509_get_subject_name(certificate);
  int const index = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
  if (index >= 0) {
    ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    AutoBIO const bio = NewBIO(BIO_s_mem());
    if (value && ASN1_STRING_print_ex(bio.Get(), value, kStringPrintFlags) >= 0) {
      subjectCommonName = Shared(MemoryText(bio.Get()));
      hasSubjectCommonName = true;
    }
  }
}

void OpenSSLCryptoInspectorContext::CheckInterruption() const {
  if (!m_interrupter) return;
  if (m_interrupter->TakeQuietCheck() || m_interrupter->TooSoon()) return;
  m_interrupter->ThrowInterruptingEvent();
}

std::string OpenSSLCryptoInspectorContext::HashFile(FileLocation const& location, HashAlgorithm::Type type) const {
  // Only a regular file is opened and read: a FIFO would block the open, a device's driver act
  // on it, and either could give bytes for ever, or none while claiming a length.
  RegularFileOpening const opening = OpenRegularFileForReading(location.LocalPath().Get());
  if (opening.notRegular) throw NotARegularFile(location, 0);
  if (opening.descriptor < 0) throw FileIOError(location, opening.error);
  Owned<int, DisposeFDByClose> const file(opening.descriptor);
  OpenSSLHashReceiver receiver;
  StartReceiver(receiver, type);
  // Large reads, with the interrupter asked after every chunk of them.
  constexpr std::size_t kReadBytes = 64 * kChunkSize;
  std::unique_ptr<unsigned char[]> const buffer(new unsigned char[kReadBytes]);
  for (;;) {
    ssize_t const got = ::read(file.Get(), buffer.get(), kReadBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileIOError(location, errno);
    }
    if (got == 0) break;
    for (std::size_t at = 0; at < std::size_t(got); at += kChunkSize) {
      std::size_t const length = std::min(kChunkSize, std::size_t(got) - at);
      receiver.Receive(ConstData(buffer.get() + at, buffer.get() + at + length));
      CheckInterruption();
    }
  }
  receiver.ReceiveEnd();
  return receiver.Value().AsHexString();
}

std::string OpenSSLCryptoInspectorContext::HashConstData(ConstData const& data, HashAlgorithm::Type type) const {
  OpenSSLHashReceiver receiver;
  StartReceiver(receiver, type);
  for (unsigned char const* chunk = data.begin(); chunk != data.end();) {
    std::size_t const length = std::min<std::size_t>(kChunkSize, std::size_t(data.end() - chunk));
    receiver.Receive(ConstData(chunk, chunk + length));
    chunk += length;
    CheckInterruption();
  }
  receiver.ReceiveEnd();
  return receiver.Value().AsHexString();
}

InspectorCertificateData OpenSSLCryptoInspectorContext::CertificateData(FileLocation const& location) const {
  AutoX509 const certificate = ReadX509File(location);
  return InspectorCertificateData(certificate.Get());
}

std::uint64_t OpenSSLCryptoInspectorContext::InspectorSecureRandom64() const { return SecureRandom64(); }

std::uint64_t OpenSSLCryptoInspectorContext::InspectorSecureRandom64(unsigned long long n) const {
  return SecureRandom64(n);
}
