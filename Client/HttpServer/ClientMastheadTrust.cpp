#include "Client/HttpServer/ClientMastheadTrust.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <mutex>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileName.h"
#include "Files/ReservedNames.h"

namespace {

// The masthead kinds whose signers a peer may chain to.
constexpr MastheadTypeSet kTrustedKinds = 6;

void AddCopy(std::vector<AutoX509>& certificates, x509_st* certificate) {
  if (certificate == nullptr) return;
  X509_up_ref(certificate);
  certificates.emplace_back(certificate);
}

bool FileExists(FileLocation const& location) {
  struct stat status {};
  return ::stat(location.LocalPath().Get(), &status) == 0;
}

std::mutex& FolderMutex() {
  static std::mutex mutex;
  return mutex;
}

FileLocation& Folder() {
  static FileLocation folder;
  return folder;
}

// The file of the key storage folder; empty while no folder is set.
FileLocation KeyStorageFile(UStringRef<UTF8> const& name) {
  std::lock_guard<std::mutex> const lock(FolderMutex());
  return Folder().empty() ? FileLocation() : Folder().Child(FileName(name));
}

}  // namespace

void ClientMastheadTrust::SetKeyStorageFolder(FileLocation const& folder) {
  std::lock_guard<std::mutex> const lock(FolderMutex());
  Folder() = folder;
}

std::vector<AutoX509> ClientMastheadTrust::TrustedCertificates(FileLocation const& masthead) {
  MastheadItem item;
  item.Load(masthead, kTrustedKinds);
  std::vector<AutoX509> certificates;
  SignatureSet const& signatures = item.Signatures();
  for (std::size_t i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    stack_st_X509* const chain = signatures.AuthorizedSigner(i);
    AddCopy(certificates, RootCertificate(chain));
    AddCopy(certificates, RegistrarCertificate(chain));
    AddCopy(certificates, OwnerCertificate(chain));
  }
  FileLocation const custom =
      KeyStorageFile(item.Headers().useCustomCA != 0 ? cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE
                                                          : cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE_LEGACY);
  if (FileExists(custom)) certificates.push_back(ReadX509File(custom));
  return certificates;
}
