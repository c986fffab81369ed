/*
 * Routes the header fields of a masthead into the slots of the bound MastheadHeaderSet as they are
 * read. StartField looks the name up, points one of the member parsers at the slot and returns it;
 * the caller then drives that parser through Start, Receive for each piece, and ReceiveEnd. Fields
 * of the same kind share one parser, so a value has to be finished before the next field starts.
 * The relevance clause also goes to the guard, which TestRelevance questions once the header is
 * complete.
 */
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Core/Parsing/IntervalText.h"
#include "Core/Parsing/Parser.h"

namespace {

// These values pass through the table as plain unsigned numbers and are cast back in StartField,
// so a new field needs an enumerator, a table entry and a case there.
enum Field : unsigned {
  date,
  from,
  organization,
  subject,
  assertion,
  siteBBS,
  codicil,
  downloadHashAlgorithms,
  gatherURL,
  siteLocation,
  mastheadVersion,
  siteName,
  registrationURL,
  reportURL,
  serialNumber,
  signatureHashAlgorithms,
  uniqueSiteID,
  updateFrequency,
  organizationCommonName,
  relevantWhen,
  absoluteDirectory,
  webPage,
  actionLockController,
  actionLockInitial,
  actionLockOmitSite,
  archiveAllowUTF8,
  clientCertificateMaxValidity,
  clientCertificateRefreshBefore,
  fallbackServer,
  minimumSupportedClientLevel,
  minimumSupportedRelayLevel,
  mirrorDownloadURL,
  mirrorGatherURL,
  reportCharset,
  requireFips1403Approved,
  requireFips1403Strict,
  requireFips,
  requireTLS13,
  tlsCiphers,
  useCustomCA,
  vkfCharset,
};

// Kept in byte order, so a new name goes at its sorted place: "...-fips-140-3-strict..." stands
// before "...-fips-cryptography" because "1" sorts below "c".
constexpr TokenTableAssociation<unsigned> kFields[] = {
    {"date", date},
    {"from", from},
    {"organization", organization},
    {"subject", subject},
    {"x-corvane-site-assertion", assertion},
    {"x-corvane-site-bbs", siteBBS},
    {"x-corvane-site-codicil", codicil},
    {"x-corvane-site-download-hash-algorithms", downloadHashAlgorithms},
    {"x-corvane-site-gather-url", gatherURL},
    {"x-corvane-site-location", siteLocation},
    {"x-corvane-site-masthead-version", mastheadVersion},
    {"x-corvane-site-name", siteName},
    {"x-corvane-site-registration-url", registrationURL},
    {"x-corvane-site-report-url", reportURL},
    {"x-corvane-site-serial-number", serialNumber},
    {"x-corvane-site-signature-hash-algorithms", signatureHashAlgorithms},
    {"x-corvane-site-unique-site-id", uniqueSiteID},
    {"x-corvane-site-update-frequency", updateFrequency},
    {"x-organization-common-name", organizationCommonName},
    {"x-relevant-when", relevantWhen},
    {"x-site-location-absolute-directory", absoluteDirectory},
    {"x-web-page", webPage},
    {"x-zln-action-lock-controller", actionLockController},
    {"x-zln-action-lock-initial", actionLockInitial},
    {"x-zln-action-lock-omit-site", actionLockOmitSite},
    {"x-zln-archive-allow-utf-8", archiveAllowUTF8},
    {"x-zln-client-certificate-max-validity", clientCertificateMaxValidity},
    {"x-zln-client-certificate-refresh-before", clientCertificateRefreshBefore},
    {"x-zln-fallback-server", fallbackServer},
    {"x-zln-minimum-supported-client-level", minimumSupportedClientLevel},
    {"x-zln-minimum-supported-relay-level", minimumSupportedRelayLevel},
    {"x-zln-mirror-download-url", mirrorDownloadURL},
    {"x-zln-mirror-gather-url", mirrorGatherURL},
    {"x-zln-report-charset", reportCharset},
    {"x-zln-require-fips-140-3-approved-cryptography", requireFips1403Approved},
    {"x-zln-require-fips-140-3-strict-cryptography", requireFips1403Strict},
    {"x-zln-require-fips-cryptography", requireFips},
    {"x-zln-require-tls13", requireTLS13},
    {"x-zln-tls-ciphers", tlsCiphers},
    {"x-zln-use-custom-ca", useCustomCA},
    {"x-zln-vkf-charset", vkfCharset},
};

}  // namespace

namespace zln_detail {

// Only binds. The target is emptied by Start, so a field that occurs twice ends up with its later
// value.
MastheadTextMaker& MastheadTextMaker::operator()(std::string& target, std::size_t capacity, bool cut) {
  m_target = &target;
  m_capacity = capacity;
  m_cut = cut;
  return *this;
}

void MastheadTextMaker::Start() {
  if (m_target) m_target->clear();
}

void MastheadTextMaker::Receive(ConstData data) {
  if (!m_target) return;
  // Start emptied the target and no append goes past the capacity, so this subtraction cannot
  // wrap. With a capacity of 8 and 5 bytes held, room is 3: of a further 5 bytes the first 3 are
  // kept, and later pieces find a room of 0.
  std::size_t const room = m_capacity - m_target->size();
  if (data.size() > room) {
    // Thrown before any of this piece is appended.
    if (!m_cut) throw MastheadValueTooLarge();
    // The cut counts bytes, not characters.
    data = data.First(room);
  }
  m_target->append(data.AsChars(), data.size());
}

// Nothing is left to do, as Receive wrote straight into the slot.
void MastheadTextMaker::ReceiveEnd() {}

MastheadTimeIntervalMaker& MastheadTimeIntervalMaker::operator()(TimeInterval& target) {
  m_target = &target;
  return *this;
}

// The buffer serves several fields, so text and flag from the previous interval must go first.
void MastheadTimeIntervalMaker::Start() {
  m_text.clear();
  m_tooLong = false;
}

void MastheadTimeIntervalMaker::Receive(ConstData data) {
  if (m_tooLong) return;
  // The text never exceeds kCapacity, so the difference cannot wrap. With 120 bytes held, a piece
  // of 9 is over the remaining 8 and marks the value as too long.
  if (data.size() > kCapacity - m_text.size()) {
    // Only noted here; later pieces are skipped and ReceiveEnd raises the failure.
    m_tooLong = true;
    return;
  }
  m_text.append(data.AsChars(), data.size());
}

// Parsing waits for the end because a value may come in pieces, such as "45 d" and "ays". The slot
// is assigned after the parse, so a failure leaves it as it was.
void MastheadTimeIntervalMaker::ReceiveEnd() {
  if (m_tooLong) throw ParsingFailure();
  TimeInterval const interval = TextToInterval(ConstData(std::string_view(m_text)));
  if (m_target) *m_target = interval;
}

// Must run before Start, which uses both pointers unchecked. The byte count is left alone on
// purpose, since it spans occurrences.
MastheadRelevanceMaker& MastheadRelevanceMaker::operator()(GuardReceiverBase& guard, std::string& target) {
  m_guard = &guard;
  m_target = &target;
  return *this;
}

void MastheadRelevanceMaker::Start() {
  m_target->clear();
  m_guard->Start();
}

void MastheadRelevanceMaker::Receive(ConstData data) {
  // The count never passes the limit, so the subtraction cannot wrap. The limit is 65536 bytes:
  // after a first clause of 40000, a second of 30000 exceeds the remaining 25536 and throws,
  // though each would fit alone.
  if (data.size() > MastheadHeaderSet::kUnboundedLimit - m_streamed) throw MastheadValueTooLarge();
  m_streamed += data.size();
  m_target->append(data.AsChars(), data.size());
  m_guard->ReceiveUTF8(UStringRef<UTF8>(data.begin(), data.end()));
}

void MastheadRelevanceMaker::ReceiveEnd() { m_guard->ReceiveEnd(); }

}  // namespace zln_detail

// The guard is held by reference and must outlive the maker.
MastheadHeaderSetMaker::MastheadHeaderSetMaker(GuardReceiverBase& guard) : m_guard(guard) {}

TokenTable<unsigned> const& MastheadHeaderSetMaker::Fields() {
  static constexpr TokenTable<unsigned> table(kFields);
  return table;
}

MastheadHeaderReceiver& MastheadHeaderSetMaker::operator()(MastheadHeaderSet& set, std::uint32_t parseMode) {
  m_set = &set;
  set.supportedVersion = parseMode;
  return *this;
}

// The relevance byte count is cleared together with the guard because it measures what the guard
// has been given since its last reset. No set may be bound yet, hence the check.
void MastheadHeaderSetMaker::Reset() {
  m_guard.Reset();
  m_relevance.Reset();
  if (m_set) m_set->Reset();
}

// Call it after the header has been read and before the next Reset, which resets the guard as
// well.
bool MastheadHeaderSetMaker::TestRelevance() {
  m_guard.Test();
  return m_guard.IsRelevant();
}

DataReceiver& MastheadHeaderSetMaker::StartField(unsigned long long, ConstData name) {
  unsigned const* field = Fields().LookFor(name);
  // Unknown names, and any field that comes before a set is bound, are read and discarded.
  if (!field || !m_set) return DataReceiver::Ignore();
  MastheadHeaderSet& set = *m_set;
  auto const text = [this](std::string& slot, std::size_t capacity) -> DataReceiver& {
    return m_text(slot, capacity, true);
  };
  // For values where a silent cut would change the meaning: a hash list that lost its last item
  // "sha1" would make DisableSHA1Downloads answer differently.
  auto const whole = [this](std::string& slot) -> DataReceiver& {
    return m_text(slot, MastheadHeaderSet::kUnboundedLimit, false);
  };
  constexpr std::size_t normal = MastheadHeaderSet::kTextCapacity;
  // The table holds nothing but Field values, so the cast is exact. Each enumerator has its case,
  // and leaving out a default lets compilers warn when a new one is forgotten.
  switch (static_cast<Field>(*field)) {
    case date: return text(set.date, normal);
    case from: return text(set.from, normal);
    case organization: return text(set.organization, normal);
    case subject: return text(set.subject, normal);
    case assertion: return text(set.assertion, MastheadHeaderSet::kLongTextCapacity);
    case siteBBS: return text(set.siteBBS, normal);
    case codicil: return text(set.codicil, MastheadHeaderSet::kLongTextCapacity);
    case downloadHashAlgorithms: return whole(set.DownloadHashAlgorithmText());
    case gatherURL: return text(set.gatherURL, normal);
    case siteLocation: return text(set.siteLocation, normal);
    // Takes two slots: the version to compare with, and the place for the outcome.
    case mastheadVersion: return m_version(set.supportedVersion, set.versionComparison);
    case siteName: return text(set.siteName, normal);
    case registrationURL: return text(set.registrationURL, normal);
    case reportURL: return text(set.reportURL, normal);
    case serialNumber: return m_integer(set.serialNumber);
    case signatureHashAlgorithms: return whole(set.SignatureHashAlgorithmText());
    case uniqueSiteID: return m_integer(set.uniqueSiteID);
    case updateFrequency: return m_period(set.updateFrequency);
    case organizationCommonName: return text(set.organizationCommonName, normal);
    case relevantWhen: return m_relevance(m_guard, set.relevance);
    case absoluteDirectory: return text(set.absoluteDirectory, normal);
    case webPage: return text(set.webPage, normal);
    case actionLockController: return text(set.actionLockController, MastheadHeaderSet::kActionLockCapacity);
    case actionLockInitial: return text(set.actionLockInitial, MastheadHeaderSet::kActionLockCapacity);
    case actionLockOmitSite:
      // Has to come before the slot is handed out: it moves the previous site to the list, which
      // the text parser's Start would otherwise erase.
      set.StartOmit();
      return text(set.PendingOmit(), MastheadHeaderSet::kOmitCapacity);
    case archiveAllowUTF8: return m_integer(set.archiveAllowUTF8);
    case clientCertificateMaxValidity: return m_interval(set.clientCertificateMaxValidity);
    case clientCertificateRefreshBefore: return m_interval(set.clientCertificateRefreshBefore);
    case fallbackServer: return text(set.fallbackServer, normal);
    case minimumSupportedClientLevel:
      return text(set.minimumSupportedClientLevel, MastheadHeaderSet::kClientLevelCapacity);
    case minimumSupportedRelayLevel:
      return text(set.minimumSupportedRelayLevel, MastheadHeaderSet::kRelayLevelCapacity);
    case mirrorDownloadURL: return text(set.mirrorDownloadURL, normal);
    case mirrorGatherURL: return text(set.mirrorGatherURL, normal);
    case reportCharset: return text(set.reportCharset, normal);
    case requireFips1403Approved: return m_integer(set.requireFips1403ApprovedCryptography);
    case requireFips1403Strict: return m_integer(set.requireFips1403StrictCryptography);
    case requireFips: return m_integer(set.requireFipsCryptography);
    case requireTLS13: return m_integer(set.requireTLS13);
    case tlsCiphers: return whole(set.tlsCiphers);
    case useCustomCA: return m_integer(set.useCustomCA);
    case vkfCharset: return text(set.vkfCharset, normal);
  }
  // Not reached for values from the table; it gives the function a result on every path.
  return DataReceiver::Ignore();
}
