#include "Client/Sites/Gather/UpdateRevocationStore.h"

#include <openssl/x509.h>
#include <sys/stat.h>

#include <exception>
#include <string>
#include <string_view>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/ActionFiles.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLoop.h"
#include "Files/FileIO.h"

namespace {

bool Exists(FileLocation const& location) {
  struct stat info {};
  std::string const path(AsStringView(location.Path()));
  return ::stat(path.c_str(), &info) == 0;
}

bool EndsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

class Walk {
 public:
  // Gives way to the CPU budget after every 16th entry, counting on across walks.
  void Step() {
    if (++m_count % 16 == 0) {
      if (CpuBudget* const budget = Gather::Services().budget) budget->Balance();
    }
  }

 private:
  unsigned m_count = 0;
};

}  // namespace

void UpdateRevocationStore(Site const& site, SignatureAcceptancePolicy& policy) {
  try {
    FileLocation const folder = site.SiteFolder();
    Walk walk;
    AutoX509Stack issuers(sk_X509_new_null());
    bool readCertificate = false;
    for (FileLoop loop(folder, UTF8Ref("")); loop.Unfinished(); ++loop) {
      walk.Step();
      if (!loop->IsFile() || !EndsWith(AsStringView(loop->Name().Ref()), "_crt.dat")) continue;
      try {
        AutoX509 certificate = ReadX509File(loop->Location());
        if (sk_X509_push(issuers.Get(), certificate.Get()) > 0) {
          certificate.Release();
          readCertificate = true;
        }
      } catch (...) {
      }
    }
    if (!readCertificate) {
      try {
        issuers = ReadX509StackFile(folder.Child(FileName(UTF8Ref("CertStore.dat"))));
      } catch (...) {
        issuers = AutoX509Stack(sk_X509_new_null());
      }
    }

    X509RevocationStore& store = X509RevocationStore::The();
    bool readList = false;
    for (FileLoop loop(folder, UTF8Ref("")); loop.Unfinished(); ++loop) {
      walk.Step();
      if (!loop->IsFile() || !EndsWith(AsStringView(loop->Name().Ref()), "_crl.dat")) continue;
      try {
        AutoX509_CRL const list = ReadCRLFile(loop->Location());
        readList = true;
        store.Add(list.Get(), issuers.Get());
      } catch (...) {
      }
    }

    FileLocation const computers = folder.Child(FileName(UTF8Ref("ComputersRevoked.crl")));
    if (Exists(computers)) {
      AutoX509_CRL const list = ReadComputersRevokedCRLFile(
          computers, [](UStringRef<UTF8> const& remark) { EMsg::DebugMessage(AsStringView(remark)); });
      if (!list.IsEmpty()) store.Add(list.Get(), issuers.Get());
    }

    FileLocation const revocations = folder.Child(FileName(UTF8Ref("Revocations.dat")));
    if (!readList && Exists(revocations)) {
      try {
        SignatureSet signatures;
        ReadActionFile(revocations, policy, signatures, issuers.Get());
      } catch (...) {
      }
    }
  } catch (std::exception const& error) {
    EMsg::DebugMessage("UpdateRevocationStore error", error.what());
  } catch (...) {
    EMsg::DebugMessage("Unknown UpdateRevocationStore error");
  }
}
