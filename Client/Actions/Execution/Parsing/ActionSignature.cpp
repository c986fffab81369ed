#include "Client/Actions/Execution/Parsing/ActionSignature.h"

#include <openssl/x509.h>

#include <string_view>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Signatures/ActionFiles.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Formats/MIME/MessageReader.h"

namespace {

// Enterprise and both action-site kinds: the mastheads an action site may have.
constexpr MastheadTypeSet kActionMastheadKinds = 7;
// More certificate files than this in one site folder are not read.
constexpr int kMaxCertificateFiles = 256;

void ReadActionMastheadSignatures(SignatureSet& signatures) {
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  IgnoreMessageReceiver body;
  MastheadSignaturePolicy policy;
  ReadMasthead(MacintoshPlatform::ActionMasthead(), headerMaker(headers, MastheadHeaderSet::kSupportedVersion), body,
               signatures, policy(headers, kActionMastheadKinds));
}

AutoX509Stack ExtraCertificates(FileLocation const& folder) {
  AutoX509Stack certificates = CreateX509Stack();
  int files = 0;
  for (FileLoop loop(folder, UTF8Ref("*_crt.dat")); loop.Unfinished() && files < kMaxCertificateFiles; ++loop) {
    ++files;
    try {
      if (!loop->IsFile()) continue;
      AutoX509 certificate = ReadX509File(loop->Location());
      PushX509(certificates, certificate.Get());
    } catch (...) {
      // A file that is no certificate is skipped.
    }
  }
  if (sk_X509_num(certificates.Get()) > 0) return certificates;
  try {
    return ReadX509StackFile(folder.Child(FileName(UTF8Ref("CertStore.dat"))));
  } catch (...) {
    return certificates;
  }
}

CopiedUString<UTF8> SignerName(x509_st* certificate) {
  ConstData name = FirstNameWithHead(certificate, "DBName:");
  if (name.empty()) name = CommonName(certificate);
  std::string_view const text(reinterpret_cast<char const*>(name.begin()), name.size());
  return CopiedUString<UTF8>(UTF8Ref(text));
}

}  // namespace

bool VerifyActionFileSignature(FileLocation const& messageFile, Site const* site, CopiedUString<UTF8>& signerName) {
  try {
    if (site == nullptr) return false;
    SignatureSet masthead;
    ReadActionMastheadSignatures(masthead);
    SiteType const& type = site->Type();
    std::string const tag = type.IsMailbox() ? std::string() : site->SiteTag();
    FileListSignaturePolicy policy(type.IsAction(), type.GetSequenceNumber(), type.IsOperator(), true, UTF8Ref(tag));
    policy.SetKeys(masthead);
    policy.IgnoreTimeErrors();
    AutoX509Stack const extra = ExtraCertificates(site->SiteFolder());
    SignatureSet signatures;
    ReadActionFile(messageFile, policy, signatures, extra.Get());
    if (signatures.AuthorizedSignerCount() > 0) {
      stack_st_X509* const chain = signatures.AuthorizedSigner(0);
      if (chain != nullptr && sk_X509_num(chain) > 0) signerName = SignerName(sk_X509_value(chain, 0));
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<VerifiedForExecution> VerifyActionFileForExecution(FileLocation const& messageFile, Site const* site) {
  CopiedUString<UTF8> signer;
  if (!VerifyActionFileSignature(messageFile, site, signer)) return std::nullopt;
  return VerifiedForExecution(std::string(AsStringView(messageFile.Path())), std::move(signer));
}
