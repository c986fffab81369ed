#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "Client/Actions/Records/ComputerName.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/MainThread.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Contexts/InspectorCertificateData.h"

namespace {

// A key file is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kKeyFileLimit = 1 << 20;

std::string PathOf(FileLocation const& location) {
  auto const path = location.LocalPath();
  return std::string(reinterpret_cast<char const*>(path.begin()), path.SizeInUnits());
}

FileLocation In(FileLocation const& folder, std::string_view name) { return FileLocation(folder, UTF8Ref(name)); }

bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(PathOf(location).c_str(), &info) == 0;
}

AutoX509 Copy(x509_st* certificate) { return certificate ? DuplicateX509(certificate) : AutoX509(); }

struct HeldState {
  AutoEVP_PKEY clientPrivateKey;
  AutoX509 clientCertificate;
  AutoX509 clientCACertificate;
  AutoX509 clientRootCertificate;
  AutoX509_STORE trustedCertificates;
  bool configurationChanged = false;
  bool clientUsingAuth = false;
  FileLocation customTrustedCertificatesLocation;
};

HeldState& Held() {
  static HeldState state;
  return state;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key-storage files.

void PrepareKeyStorageFolder(FileLocation const& folder) {
  std::string const path = PathOf(folder);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw FileIOError(folder, errno);
  int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw FileIOError(folder, errno);
  int const changed = ::fchmod(fd, 0700);
  int const error = errno;
  ::close(fd);
  if (changed != 0) throw FileIOError(folder, error);
}

void WriteKeyStorageFile(FileLocation const& folder, std::string_view name, std::string_view bytes) {
  FileLocation const target = In(folder, name);
  FileLocation const staging = In(folder, KeyStorageStagingName(name));
  std::string const stagingPath = PathOf(staging);
  int const flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(stagingPath.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by an interrupted write; unlink removes a link itself, never what it points at.
    if (::unlink(stagingPath.c_str()) != 0) throw FileIOError(staging, errno);
    fd = ::open(stagingPath.c_str(), flags, 0600);
  }
  if (fd < 0) throw FileIOError(staging, errno);
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    ssize_t const count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = count < 0 ? errno : EIO;
    } else {
      done += std::size_t(count);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(stagingPath.c_str(), PathOf(target).c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(stagingPath.c_str());
    throw FileIOError(target, error);
  }
}

std::string KeyStorageStagingName(std::string_view name) { return std::string(name) + ".tmp"; }

std::string CertificateMachineName() {
  MacintoshPlatform::ComputerName const names;
  std::string_view const host = AsStringView(names.HostName());
  return std::string(host.empty() ? AsStringView(names.Name()) : host);
}

// ---------------------------------------------------------------------------------------------
// The request.

void ClientCertificateRequest::CreateKey() { m_key = CreatePrivateKey(2048); }

void ClientCertificateRequest::WriteKey(FileLocation const& location) const {
  AutoBIO const memory = NewBIO(BIO_s_mem());
  WritePrivateKey(memory.Get(), m_key.Get(), nullptr, UStringRef<UTF8>());
  char* data = nullptr;
  long const length = BIO_get_mem_data(memory.Get(), &data);
  if (length <= 0 || data == nullptr) throw PrivateKeyWriteError();
  std::string const name(AsStringView(location.Name().Ref()));
  WriteKeyStorageFile(location.Parent(), name, std::string_view(data, std::size_t(length)));
  // The text held the key in clear: wiped before the buffer is freed.
  OPENSSL_cleanse(data, std::size_t(length));
}

void ClientCertificateRequest::CreateRequest(std::uint64_t computerId) {
  CreateRequest(computerId, CertificateMachineName(), std::string_view());
}

void ClientCertificateRequest::CreateRequest(std::uint64_t computerId, std::string_view hostName,
                                             std::string_view computerName) {
  AutoX509_REQ request = CreateX509_REQ();
  SetVersion(request.Get(), 0);
  AutoX509_NAME const subject = CreateX509_NAME();
  std::string const value = "ComputerID:" + std::to_string(computerId);
  auto const* text = reinterpret_cast<unsigned char const*>(value.data());
  AddEntry(subject.Get(), NID_name, UStringRef<USAscii>(text, text + value.size()), 0);
  std::string_view const machine = hostName.empty() ? computerName : hostName;
  if (!machine.empty()) {
    AutoX509ExtensionStack extensions(sk_X509_EXTENSION_new_null());
    if (extensions.IsEmpty()) throw CreateX509ExtensionStackFailed();
    std::string const alternative = "DNS:" + std::string(machine);
    AutoX509Extension extension(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alternative.c_str()));
    if (extension.IsEmpty()) throw MakeX509Extension_Failed();
    if (sk_X509_EXTENSION_push(extensions.Get(), extension.Get()) <= 0) throw PushX509ExtensionFailed();
    extension.Release();
    if (X509_REQ_add_extensions(request.Get(), extensions.Get()) != 1) throw MakeX509Extension_Failed();
  }
  SetSubjectName(request.Get(), subject.Get());
  SetPublicKey(request.Get(), m_key.Get());
  Sign(request.Get(), m_key.Get(), EVP_sha256());
  m_request = std::move(request);
}

void ClientCertificateRequest::WriteRequest(std::string& text) const {
  AutoBIO const memory = NewBIO(BIO_s_mem());
  if (PEM_write_bio_X509_REQ(memory.Get(), m_request.Get()) != 1) throw WriteX509_REQFileFailed();
  char* data = nullptr;
  long const length = BIO_get_mem_data(memory.Get(), &data);
  text.assign(data ? data : "", length > 0 ? std::size_t(length) : 0);
}

// ---------------------------------------------------------------------------------------------
// The held credentials.

ClientAuthenticationCredentials ClientAuthentication::GetClientAuthenticationCredentials() {
  RequireMainThread();
  HeldState const& held = Held();
  ClientAuthenticationCredentials credentials;
  credentials.privateKey = DuplicatePrivateKey(held.clientPrivateKey.Get());
  credentials.certificate = Copy(held.clientCertificate.Get());
  credentials.caCertificate = Copy(held.clientCACertificate.Get());
  credentials.rootCertificate = Copy(held.clientRootCertificate.Get());
  if (!held.trustedCertificates.IsEmpty()) {
    credentials.trustedCertificates = DuplicateX509_STORE(held.trustedCertificates.Get());
  }
  bool const required = MacintoshPlatform::OptionsManager::GetAuthenticationRequired();
  credentials.useHttps = required || MacintoshPlatform::OptionsManager::GetForceHttpsOnRelayCommunication();
  credentials.useClientAuthentication = credentials.useHttps;
  credentials.authenticationRequired = required;
  credentials.relayCertificateAccepted = false;
  return credentials;
}

bool ClientAuthentication::HaveAuthenticationCertificate() {
  RequireMainThread();
  return !Held().clientCertificate.IsEmpty() && !Held().clientPrivateKey.IsEmpty();
}

AutoX509 ClientAuthentication::GetAuthenticationCertificate() {
  x509_st* const certificate = Held().clientCertificate.Get();
  return certificate ? DuplicateX509(certificate) : CreateX509();
}

TimeInterval ClientAuthentication::ClientCertValidityPeriod() {
  try {
    x509_st* const certificate = Held().clientCertificate.Get();
    if (certificate) return CertificateValidityInterval(certificate);
  } catch (...) {
  }
  return TimeInterval();
}

Instant ClientAuthentication::ClientCertNotAfter() {
  try {
    x509_st* const certificate = Held().clientCertificate.Get();
    if (certificate) return NotAfter(certificate);
  } catch (...) {
  }
  return Instant(std::numeric_limits<std::int64_t>::max());
}

std::string ClientAuthentication::ClientCertDns() {
  try {
    x509_st* const certificate = Held().clientCertificate.Get();
    if (!certificate) return std::string();
    std::vector<CopiedUString<UTF8>> const names = DnsInSubjectAltName(certificate);
    if (!names.empty()) return std::string(AsStringView(names.front().Ref()));
  } catch (...) {
  }
  return std::string();
}

bool ClientAuthentication::HasZLNCustomCertificateAuthorityExtension() {
  try {
    x509_st* const certificate = Held().clientCertificate.Get();
    return certificate && ::HasZLNCustomCertificateAuthorityExtension(certificate);
  } catch (...) {
    return false;
  }
}

bool ClientAuthentication::ConfigurationChanged(bool reset) {
  bool const changed = Held().configurationChanged;
  if (changed && reset) Held().configurationChanged = false;
  return changed;
}

bool ClientAuthentication::GetSetClientUsingAuthentication(bool const* value) {
  if (value) Held().clientUsingAuth = *value;
  return Held().clientUsingAuth;
}

void ClientAuthentication::SetClientKeyAndCert(evp_pkey_st* key, x509_st* certificate, x509_st* caCertificate,
                                               x509_st* rootCertificate) {
  // Copied first, so that a failure leaves what is held as it was.
  AutoEVP_PKEY keyCopy = DuplicatePrivateKey(key);
  AutoX509 certificateCopy = Copy(certificate);
  AutoX509 caCopy = Copy(caCertificate);
  AutoX509 rootCopy = Copy(rootCertificate);
  HeldState& held = Held();
  held.clientPrivateKey = std::move(keyCopy);
  held.clientCertificate = std::move(certificateCopy);
  held.clientCACertificate = std::move(caCopy);
  held.clientRootCertificate = std::move(rootCopy);
  held.configurationChanged = true;
}

void ClientAuthentication::ResetClientAuthentication(FileLocation const& keyStorage) {
  RequireMainThread();
  HeldState& held = Held();
  held.clientPrivateKey = AutoEVP_PKEY();
  held.clientCertificate = AutoX509();
  held.clientCACertificate = AutoX509();
  held.clientRootCertificate = AutoX509();
  held.trustedCertificates = AutoX509_STORE();
  held.configurationChanged = true;
  using namespace KeyStorageFiles;
  for (char const* name : {kCACertificate, kCertificate, kCACertificateLegacy, kCertificateLegacy, kKey, kCustomRoot,
                           kCustomRootLegacy}) {
    FileLocation const file = In(keyStorage, name);
    if (!Exists(file)) continue;
    // One file that cannot go does not keep the others.
    try {
      DeleteFileWithRetry(file, FileRetryLog());
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Testing stored credentials.

void ClientAuthentication::TestAndSetClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                                          FileLocation const& keyStorage, Setter setter) {
  RequireMainThread();
  using namespace KeyStorageFiles;
  AutoX509 const certificate = ReadX509File(In(keyStorage, kCertificate));
  std::uint64_t const named = ComputerIdOfCertificate(certificate.Get());
  if (named == 0 || (computerId != 0 && named != computerId)) throw IncorrectComputerId();

  std::string keyText = ReadRegularFileIntoRawString(In(keyStorage, kKey), kKeyFileLimit);
  AutoEVP_PKEY key;
  {
    AutoBIO const bio = NewBIO(ConstData(std::string_view(keyText)));
    try {
      key = ReadPrivateKey(bio.Get(), ConstData());
    } catch (...) {
      OPENSSL_cleanse(keyText.data(), keyText.size());
      throw;
    }
  }
  OPENSSL_cleanse(keyText.data(), keyText.size());
  if (!CertificateMatchesPrivateKey(certificate.Get(), key.Get())) throw IncorrectPrivateKey();

  AutoX509 const caCertificate = ReadX509File(In(keyStorage, kCACertificate));
  AutoX509Stack untrusted = CreateX509Stack();
  PushX509(untrusted, caCertificate.Get());
  AutoX509_STORE store = MakeTrustedCertificates(masthead, keyStorage);
  BuildVerifiedChain(store.Get(), certificate.Get(), untrusted.Get(), X509_PURPOSE_ANY);

  // The agent takes the certificate's id only once the certificate has passed every check.
  computerId = named;
  if (!setter) return;
  FileLocation const rootFile = In(keyStorage, kCustomRoot);
  AutoX509 const root = Exists(rootFile) ? ReadX509File(rootFile) : AutoX509();
  setter(key.Get(), certificate.Get(), caCertificate.Get(), root.Get());
  Held().trustedCertificates = std::move(store);
}

void ClientAuthentication::SetupForClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                                        FileLocation const& keyStorage) {
  try {
    TestAndSetClientAuthentication(computerId, masthead, keyStorage, &SetClientKeyAndCert);
  } catch (...) {
    PrepareTrustedCerts(masthead, keyStorage);
    throw;
  }
}

bool ClientAuthentication::TestClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                                    FileLocation const& keyStorage) {
  try {
    TestAndSetClientAuthentication(computerId, masthead, keyStorage, Setter());
    return true;
  } catch (...) {
    return false;
  }
}

bool ClientAuthentication::GetStop() { return ControlManager::The().GetStopRequest(); }

void ClientAuthentication::HoldTrustStore(AutoX509_STORE store) { Held().trustedCertificates = std::move(store); }

bool ClientAuthentication::HoldsCertificate() { return !Held().clientCertificate.IsEmpty(); }

x509_store_st* ClientAuthentication::TrustedCertificates() { return Held().trustedCertificates.Get(); }

FileLocation ClientAuthentication::CustomTrustedCertificatesLocation() {
  return Held().customTrustedCertificatesLocation;
}

bool ClientAuthentication::SetCustomTrustedCertificatesLocation(std::string const& path) {
  FileLocation location(UTF8Ref(path));
  bool usable = false;
  try {
    usable = !path.empty() && location.IsFile();
  } catch (...) {
  }
  Held().customTrustedCertificatesLocation = usable ? std::move(location) : FileLocation();
  return usable;
}

// ---------------------------------------------------------------------------------------------
// The inspectors' context.

bool ClientAuthenticationContext::IsAuthenticating() const {
  return ClientAuthentication::GetSetClientUsingAuthentication();
}

bool ClientAuthenticationContext::HasCertificate() const { return ClientAuthentication::HaveAuthenticationCertificate(); }

void ClientAuthenticationContext::GetAuthenticationCertificate(InspectorCertificateData& data) const {
  AutoX509 const certificate = ClientAuthentication::GetAuthenticationCertificate();
  data = InspectorCertificateData(certificate.Get());
}
