#include "Client/Sites/MastheadLoading/Masthead.h"

#include <openssl/x509.h>

#include <string_view>
#include <utility>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"
#include "Files/FileIO.h"
#include "Network/URL/FileURL/FileURL.h"
#include "Network/URL/URLInfo.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

// The kinds Load accepts: enterprise and both action-site kinds.
constexpr MastheadTypeSet kLoadableKinds = 7;

std::string Decoded(std::string const& text) {
  AutoUString<UTF8> const decoded = PercentDecodeUTF8(UTF8Ref(text));
  return std::string(AsStringView(decoded.Ref()));
}

URL AsURL(std::string const& text) { return URL(ConstData(std::string_view(text))); }

std::string Text(ConstData bytes) { return std::string(bytes.begin(), bytes.end()); }

MastheadValues TakeOver(MastheadHeaderSet& headers) {
  MastheadValues values;
  values.organizationCommonName = Decoded(headers.organizationCommonName);
  values.organization = Decoded(headers.organization);
  values.from = Decoded(headers.from);
  values.subject = Decoded(headers.subject);
  values.webPage = Decoded(headers.webPage);
  values.siteBBS = Decoded(headers.siteBBS);
  values.siteName = Decoded(headers.siteName);
  values.codicil = Decoded(headers.codicil);
  values.date = Decoded(headers.date);
  values.assertion = Decoded(headers.assertion);
  values.siteLocation = AsURL(headers.siteLocation);
  values.gatherURL = AsURL(headers.gatherURL);
  values.reportURL = AsURL(headers.reportURL);
  values.mirrorGatherURL = AsURL(headers.mirrorGatherURL);
  values.mirrorDownloadURL = AsURL(headers.mirrorDownloadURL);
  values.registrationURL = AsURL(headers.registrationURL);
  if (!headers.absoluteDirectory.empty()) values.absoluteDirectory = AsURL(headers.absoluteDirectory);
  values.updateInterval = headers.updateFrequency;
  values.versionComparison = headers.versionComparison;
  values.actionLockController = headers.actionLockController;
  values.actionLockInitial = headers.actionLockInitial;
  values.siteSerialNumber = headers.serialNumber;
  values.requireFips = headers.requireFipsCryptography != 0;
  values.requireFips1403Approved = headers.requireFips1403ApprovedCryptography != 0;
  values.requireFips1403Strict = headers.requireFips1403StrictCryptography != 0;
  values.requireTLS13 = headers.requireTLS13 != 0;
  values.archiveAllowUTF8 = headers.archiveAllowUTF8 != 0;
  values.downloadHashAlgorithms = headers.GetDownloadHashAlgorithmList();
  values.signatureHashAlgorithms = headers.GetSignatureHashAlgorithmList();
  values.tlsCiphers = headers.tlsCiphers;
  values.contentCharset = headers.vkfCharset;
  values.reportCharset = headers.reportCharset;
  values.minimumClientLevel = headers.minimumSupportedClientLevel;
  values.minimumRelayLevel = headers.minimumSupportedRelayLevel;
  values.fallbackServer = headers.fallbackServer;
  return values;
}

// Whether the URL, resolved against the masthead's own file URL, names a local file: a relative
// gather URL would make the agent gather from its own disk.
bool IsLocal(URL url, FileLocation const& location) {
  url += MacintoshPlatform::MakeFileURL(location);
  return IsLocalFile(URLInfo(url));
}

}  // namespace

void Masthead::Load(FileLocation const& location, GuardReceiverBase& guard) {
  m_status = kNotLoaded;
  MastheadValues values;
  std::vector<std::string> omitSites;
  std::vector<std::string> signers;
  try {
    MastheadHeaderSet headers;
    MastheadHeaderSetMaker headerMaker(guard);
    MastheadPartLocator locator;
    SignatureSet signatures;
    MastheadSignaturePolicy policy;
    ReadMasthead(location, headerMaker(headers, MastheadHeaderSet::kSupportedVersion), locator(values.parts),
                 signatures, policy(headers, kLoadableKinds));
    MastheadType const type = GetMastheadType(signatures);
    if (type == unknownMasthead) throw InvalidMastheadError();
    std::size_t const signerCount = signatures.AuthorizedSignerCount();
    if (signerCount == 0) throw NoAuthorizedSignature();
    stack_st_X509* const last = signatures.AuthorizedSigner(signerCount - 1);
    MastheadPartSet const parts = values.parts;
    values = TakeOver(headers);
    values.parts = parts;
    values.type = type;
    values.registrarSerialNumber = SerialNumber(RegistrarCertificate(last));
    values.ownerCommonName = Text(FirstCommonName(OwnerCertificate(last)));
    values.relevant = headerMaker.TestRelevance();
    for (std::size_t i = 0; i < signerCount; ++i) {
      stack_st_X509* const chain = signatures.AuthorizedSigner(i);
      if (sk_X509_num(chain) > 0) signers.push_back(Text(FirstCommonName(sk_X509_value(chain, 0))));
    }
    for (std::size_t i = 0, count = headers.GetOmitCount(); i < count; ++i) omitSites.push_back(headers.GetOmit(i));
  } catch (NoAuthorizedSignature const&) {
    throw;
  } catch (...) {
    throw InvalidMastheadError();
  }

  Set(std::move(values));
  m_omitSites.clear();
  for (std::string& site : omitSites) AddActionLockOmitSite(std::move(site));
  m_signers.clear();
  for (std::string& name : signers) AddSigner(std::move(name));

  // Only a masthead whose gather location passed counts as loaded; a location that cannot be
  // resolved is no remote one.
  try {
    URL const& tested = m_values.gatherURL.empty() ? m_values.siteLocation : m_values.gatherURL;
    if (tested.empty() || IsLocal(tested, location)) throw InvalidMastheadError();
  } catch (...) {
    throw InvalidMastheadError();
  }
  m_status = kLoaded;
}

void Masthead::Set(MastheadValues values) {
  m_values = std::move(values);
  ++m_generation;
}

std::string Masthead::ReadPart(FileLocation const& file, std::uint64_t part) {
  Range<unsigned long long> const bytes = MastheadPartSet::Bytes(part);
  if (bytes.End() <= bytes.Start()) return std::string();
  if (bytes.End() - bytes.Start() > kMaxPartSize) throw MastheadValueTooLarge();
  std::string text;
  StringAppender out;
  ReadFile(file, out(text), bytes.Start(), bytes.End());
  return text;
}

std::string Masthead::ReadDescription(FileLocation const& file) const {
  return ReadPart(file, m_values.parts.description);
}

bool Masthead::OperatorSet(FileLocation const& file, MastheadOperatorSet& operators) const {
  if (MastheadPartSet::Bytes(m_values.parts.operatorList).End() <=
      MastheadPartSet::Bytes(m_values.parts.operatorList).Start()) {
    return false;
  }
  std::string const text = ReadPart(file, m_values.parts.operatorList);
  return operators.LoadMastheadOperatorSet(ConstData(std::string_view(text)), true);
}

void Masthead::AddActionLockOmitSite(std::string site) { m_omitSites.push_back(std::move(site)); }
void Masthead::AddSigner(std::string name) { m_signers.push_back(std::move(name)); }
void Masthead::AddCertRetiredURL(URL url) { m_retiredURLs.push_back(std::move(url)); }
