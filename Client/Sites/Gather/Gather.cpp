#include "Client/Sites/Gather/Gather.h"

#include "Client/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/SiteRelevance.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Storage/StoragePath.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Formats/MIME/MessageReader.h"

namespace {

GatherServices g_services;

// Enterprise, action site (both kinds).
constexpr std::uint32_t kDirectoryMastheadKinds = 7;
constexpr std::uint32_t kMastheadHeaderVersion = 2;

}  // namespace

Gather::Gather(Site& site) : m_site(site) {}

Gather::~Gather() = default;

void Gather::SetServices(GatherServices const& services) { g_services = services; }

GatherServices const& Gather::Services() { return g_services; }

void Gather::ReadMastheadSignatures(FileLocation const& masthead, SignatureSet& signatures) {
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  IgnoreMessageReceiver body;
  MastheadSignaturePolicy policy;
  ReadMasthead(masthead, headerMaker(headers, kMastheadHeaderVersion), body, signatures,
               policy(headers, kDirectoryMastheadKinds));
}

std::unique_ptr<PKCS7SignaturePolicy> Gather::FileListPolicy(SignatureSet const& masthead) const {
  SiteType const& type = m_site.Type();
  if (type.IsCustom())
    return std::make_unique<CustomSiteSignaturePolicy>(masthead, UTF8Ref(type.GetCustomSiteTag()),
                                                       CustomSiteSignaturePolicy::CustomSiteOwnerOrUser);
  std::string const tag = type.IsMailbox() ? m_site.SiteTag() : std::string();
  auto policy = std::make_unique<FileListSignaturePolicy>(type.IsAction(), type.GetSequenceNumber(),
                                                          type.IsOperator(), false, UTF8Ref(tag));
  policy->SetKeys(masthead);
  policy->IgnoreTimeErrors();
  return policy;
}

bool Gather::ReadDirectory(FileLocation const& file, PKCS7SignaturePolicy const& policy, STDFileList& list,
                           bool newDirectory) const {
  GatherEvaluation* const evaluation = g_services.evaluation;
  InspectorTranscodeContext const* const transcoding = evaluation ? evaluation->TranscodeContext() : nullptr;
  if (newDirectory)
    return TryReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  ReadSTDFileList(file, m_site.Version(), list, policy, transcoding, g_services.budget);
  return true;
}

bool Gather::CheckChangedSiteRelevance(FileLocation const& masthead) {
  try {
    SignatureSet signatures;
    ReadMastheadSignatures(masthead, signatures);
    std::unique_ptr<PKCS7SignaturePolicy> const policy = FileListPolicy(signatures);
    STDFileList list(1, g_services.budget);
    ReadDirectory(StoragePath::SiteFileList(m_site.DataFolder()), *policy, list, false);
    return CheckSTDFileListRelevance(m_site, list);
  } catch (...) {
    return true;
  }
}
