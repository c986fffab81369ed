#include "Client/HttpServer/ClientMastheadTrust.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Client/Storage/ConfigurationFolders.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"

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

}  // namespace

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
      item.Headers().useCustomCA != 0 ? ClientRootCertificateLocation() : ClientRootCertificateLegacyLocation();
  if (FileExists(custom)) certificates.push_back(ReadX509File(custom));
  return certificates;
}
