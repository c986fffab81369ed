#include "Files/Containers/CredentialFiles.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Crypto/Base/SecureRandom.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileIO.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Formats/DataSerialize/DataSerialize.h"

CredentialsFolderNotPrivate::CredentialsFolderNotPrivate(UStringRef<UTF8> const& folder)
    : ExceptionPL(UTF8Ref("A private key is kept only in a folder of the running user that nobody else can "
                          "enter or write; this folder is not one: " +
                          std::string(folder.begin(), folder.end()))) {}

CredentialsFileTooLong::CredentialsFileTooLong(UStringRef<UTF8> const& file)
    : ExceptionPL(UTF8Ref("The credentials file is longer than any key and certificate: " +
                          std::string(file.begin(), file.end()))) {}

namespace {

// PEM text of an OpenSSL object, through a memory BIO; the key text is wiped by its user.
template <typename Write>
std::string ToPEM(Write write) {
  AutoBIO bio = NewBIO(BIO_s_mem());
  write(bio.Get());
  char* bytes = nullptr;
  long const length = BIO_get_mem_data(bio.Get(), &bytes);
  std::string text(bytes, std::size_t(length));
  OPENSSL_cleanse(bytes, std::size_t(length));
  return text;
}

std::string CertificatePEM(EncryptionCredentials const& credentials) {
  return ToPEM([&](bio_st* bio) {
    if (PEM_write_bio_X509(bio, credentials.Certificate()) != 1) throw PEMWriteX509Failed();
  });
}

std::string KeyPEM(EncryptionCredentials const& credentials) {
  return ToPEM([&](bio_st* bio) {
    if (PEM_write_bio_PrivateKey(bio, credentials.PrivateKey(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
      throw WritePrivateKeyFailed();
  });
}

// Wipes a secret text when it goes.
struct Wiped {
  std::string text;
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

EncryptionCredentials FromPEM(ConstData keyAndCertificate, bool certificateFirst) {
  AutoBIO bio = NewBIO(keyAndCertificate);
  AutoEVP_PKEY key;
  AutoX509 certificate;
  auto readKey = [&] {
    key.Reset(PEM_read_bio_PrivateKey(bio.Get(), nullptr, nullptr, const_cast<char*>("")));
    if (key.IsEmpty()) throw ReadPrivateKeyFailed();
  };
  auto readCertificate = [&] {
    certificate.Reset(PEM_read_bio_X509(bio.Get(), nullptr, nullptr, const_cast<char*>("")));
    if (certificate.IsEmpty()) throw PEMReadX509Failed();
  };
  if (certificateFirst) {
    readCertificate();
    readKey();
  } else {
    readKey();
    readCertificate();
  }
  return EncryptionCredentials(certificate.Get(), key.Get());
}

std::string FolderOf(std::string const& path) {
  std::size_t const slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void ThrowFileError(int error, FileLocation const& location) {
  MacintoshPlatform::FileReadingPath::ThrowError(error, &location);
  throw NoMoreData();  // not reached: ThrowError always throws
}

}  // namespace

void WriteEncryptionCredentials(EncryptionCredentials const& credentials, FileLocation const& location) {
  CheckOpenSSLInitialized();
  Wiped pem{KeyPEM(credentials) + CertificatePEM(credentials)};
  std::string const path(location.LocalPath().Get());
  std::string const folder = FolderOf(path);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0)
    throw CredentialsFolderNotPrivate(UTF8Ref(folder));

  if (int const error = ReplaceFileContents(path, pem.text, 0600); error != 0) ThrowFileError(error, location);
}

EncryptionCredentials ReadEncryptionCredentials(FileLocation const& location) {
  CheckOpenSSLInitialized();
  FileReadingPath path(location);
  if (path.Length() > kMaximumCredentialsFileLength) throw CredentialsFileTooLong(location.Path());
  Wiped text{std::string(std::size_t(path.Length()), '\0')};
  FileReader reader(path, 0);
  reader >> Data(text.text);
  return FromPEM(ConstData(text.text), false);
}

EncryptionCredentials GenericEncryptionCredentials(ConstData commonName) {
  CheckOpenSSLInitialized();
  AutoEVP_PKEY key(EVP_RSA_gen(4096));
  if (key.IsEmpty()) throw CreatePrivateKeyFailed();
  AutoX509 certificate(X509_new());
  if (certificate.IsEmpty()) throw CreateX509Failed();
  x509_st* const x = certificate.Get();
  if (X509_set_version(x, 2) != 1) throw SetX509Version_Failed();

  std::vector<unsigned char> const serialBytes = SecureRandomBytes(8);
  BIGNUM* serial = BN_bin2bn(serialBytes.data(), int(serialBytes.size()), nullptr);
  bool const serialSet = serial != nullptr && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x)) != nullptr;
  BN_free(serial);
  if (!serialSet) throw SetX509SerialNumber_Failed();

  AutoX509_NAME name(X509_NAME_new());
  if (name.IsEmpty()) throw CreateX509_NAME_Failed();
  if (X509_NAME_add_entry_by_txt(name.Get(), "CN", MBSTRING_UTF8, commonName.begin(), int(commonName.size()),
                                 -1, 0) != 1)
    throw AddX509_NAME_Entry_Failed();
  if (X509_set_subject_name(x, name.Get()) != 1) throw SetX509SubjectName_Failed();
  if (X509_set_issuer_name(x, name.Get()) != 1) throw SetX509IssuerName_Failed();
  if (X509_gmtime_adj(X509_getm_notBefore(x), 0) == nullptr) throw SetX509NotBefore_Failed();
  if (X509_gmtime_adj(X509_getm_notAfter(x), 315360000L) == nullptr) throw SetX509NotAfter_Failed();
  if (X509_set_pubkey(x, key.Get()) != 1) throw SetX509PublicKey_Failed();
  if (X509_sign(x, key.Get(), EVP_sha256()) <= 0) throw SignX509_Failed();
  return EncryptionCredentials(x, key.Get());
}

void DataSerialize(DataWriter& writer, EncryptionCredentials& credentials) {
  CheckOpenSSLInitialized();
  DataSerialize(writer, CertificatePEM(credentials));
  Wiped key{KeyPEM(credentials)};
  DataSerialize(writer, key.text);
}

void DataSerialize(DataReader& reader, EncryptionCredentials& credentials) {
  CheckOpenSSLInitialized();
  Wiped both;
  DataSerialize(reader, both.text);
  Wiped key;
  DataSerialize(reader, key.text);
  both.text += key.text;
  credentials = FromPEM(ConstData(both.text), true);
}
