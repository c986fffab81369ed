#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"

#include <algorithm>
#include <array>
#include <limits>

#include "Core/Ascii/Ascii.h"
#include "Files/FileIO.h"
#include "Formats/MIME/MessageReader.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

namespace {

enum class Kind { Count, ShortText, Text, DecodedText, ContentText, Tag };

struct HeaderEntry {
  std::string_view name;
  Kind kind;
  std::uint32_t ActionGroupHeaderSet::*count;
  std::string ActionGroupHeaderSet::*text;
};

using S = ActionGroupHeaderSet;

// Sorted by byte value for the binary search.
constexpr std::array<HeaderEntry, 43> kHeaders = {{
    {"action-activation-constraint", Kind::Text, nullptr, &S::activationConstraint},
    {"action-active-user-requirement", Kind::ShortText, nullptr, &S::activeUserRequirement},
    {"action-day-of-week-constraint", Kind::ShortText, nullptr, &S::dayOfWeekConstraint},
    {"action-distribution-period", Kind::Count, &S::distributionPeriod, nullptr},
    {"action-distributor", Kind::Text, nullptr, &S::distributor},
    {"action-download-during-precachestage", Kind::Count, &S::downloadDuringPrecache, nullptr},
    {"action-end-time", Kind::ShortText, nullptr, &S::endTime},
    {"action-issuer-name", Kind::Text, nullptr, &S::issuerName},
    {"action-retry-delay", Kind::ShortText, nullptr, &S::retryDelayText},
    {"action-retry-limit", Kind::Count, &S::retryLimit, nullptr},
    {"action-start-time", Kind::ShortText, nullptr, &S::startTime},
    {"action-tag", Kind::Tag, nullptr, nullptr},
    {"action-time-range", Kind::ShortText, nullptr, &S::timeRange},
    {"action-try-limit", Kind::Count, &S::tryLimit, nullptr},
    {"action-ui-1", Kind::ShortText, nullptr, &S::ui1},
    {"action-ui-allow-postpone-seconds", Kind::Count, &S::allowPostponeSeconds, nullptr},
    {"action-ui-autorun-seconds", Kind::Count, &S::autorunSeconds, nullptr},
    {"action-ui-confirmation-message", Kind::Text, nullptr, &S::confirmationMessage},
    {"action-ui-deadline-to-run", Kind::ShortText, nullptr, &S::deadlineToRun},
    {"action-ui-end-user-group", Kind::DecodedText, nullptr, &S::endUserGroup},
    {"action-ui-message-text", Kind::Text, nullptr, &S::messageText},
    {"action-ui-message-title", Kind::Text, nullptr, &S::messageTitle},
    {"action-ui-metadata", Kind::ContentText, nullptr, &S::uiMetadataRaw},
    {"action-ui-name", Kind::Text, nullptr, &S::uiName},
    {"action-ui-progress-text", Kind::Text, nullptr, &S::progressText},
    {"action-ui-progress-title", Kind::Text, nullptr, &S::progressTitle},
    {"action-ui-remote-consoles", Kind::Count, &S::remoteConsoles, nullptr},
    {"action-ui-request-save", Kind::Count, &S::requestSave, nullptr},
    {"action-ui-short-description", Kind::Text, nullptr, &S::shortDescription},
    {"action-use-utc", Kind::Count, &S::useUtc, nullptr},
    {"locking-exempt", Kind::Text, nullptr, &S::lockingExempt},
    {"offer-announce", Kind::Count, &S::offerAnnounce, nullptr},
    {"offer-ui-category", Kind::Text, nullptr, &S::offerCategory},
    {"offer-ui-html", Kind::Text, nullptr, &S::offerHtml},
    {"post-action-shutdown", Kind::ShortText, nullptr, &S::postActionShutdown},
    {"post-action-ui-message-text", Kind::Text, nullptr, &S::postActionMessageText},
    {"post-action-ui-message-title", Kind::Text, nullptr, &S::postActionMessageTitle},
    {"post-action-ui-shutdown-allow-cancel", Kind::Count, &S::shutdownAllowCancel, nullptr},
    {"post-action-ui-shutdown-postpone-seconds", Kind::Count, &S::shutdownPostponeSeconds, nullptr},
    {"trivial-action", Kind::Count, &S::trivialAction, nullptr},
    {"x-action-component-type", Kind::ShortText, nullptr, &S::componentType},
    {"x-corvane-correlation", Kind::ContentText, nullptr, &S::correlationRaw},
    {"x-zelnor-minimum-required-client-version", Kind::ShortText, nullptr, &S::minimumClientVersion},
}};

// A header's text is held whole but never without bound: a message is read into memory field by
// field, and no header of an action needs more.
constexpr std::size_t kLongestText = 16 * 1024 * 1024;

HeaderEntry const* FindHeader(std::string_view name) {
  auto const found = std::lower_bound(kHeaders.begin(), kHeaders.end(), name,
                                      [](HeaderEntry const& entry, std::string_view key) { return entry.name < key; });
  return found != kHeaders.end() && found->name == name ? &*found : nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string const& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      int const high = HexValue(text[at + 1]);
      int const low = HexValue(text[at + 2]);
      if (high >= 0 && low >= 0) {
        out += char(high * 16 + low);
        at += 2;
        continue;
      }
    }
    out += text[at];
  }
  return out;
}

std::string ContentTextToUTF8(std::string const& raw) {
  UStringRef<IANANamedTextEncoding> const text(reinterpret_cast<unsigned char const*>(raw.data()),
                                               reinterpret_cast<unsigned char const*>(raw.data()) + raw.size(),
                                               GetVKFNamedTextEncoding());
  AutoUString<UTF8> const converted =
      Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters);
  return std::string(AsStringView(converted.Ref()));
}

// Thrown once the header is complete, to stop reading the rest of the file.
class ActionGroupHeadersComplete : public DebuggableException {};

constexpr char kActionContentType[] = "application/x-zelnor-itclient-action";

// The message reader's receiver: the content type for itself, the other fields for the header
// receiver, and the verdict on the body.
class ActionGroupMaker : public MessageReceiver {
 public:
  ActionGroupMaker(ActionGroupHeaderReceiver& headers, LineReceiver& body, std::uint64_t length)
      : m_headers(headers), m_body(body), m_length(length) {
    m_headers.Reset();
  }
  void Start(unsigned long long position) override {
    if (!m_started) m_start = position;
    m_started = true;
    m_contentType.Reset(m_previous == MIMEType::multipartDigest ? MIMEType::messageRFC822 : MIMEType::textPlain);
    m_headers.Reset();
  }
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    if (name.AsStringView() == "content-type") return m_fieldMaker(m_contentType);
    return m_headers.StartField(position, name);
  }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long position) override {
    // The reader opens an empty body where the range ends inside the header: that is a header
    // without a body.
    if (position - m_start >= m_length) throw ActionGroupHeaderError();
    MIMEType::Type const type = m_contentType.Type();
    m_previous = type;
    bool const action = type == MIMEType::multipartRelated && !m_contentType.TypeParameter().empty() &&
                        Ascii::EqualIgnoringCase(ConstData(m_contentType.TypeParameter()),
                                                 ConstData(std::string_view(kActionContentType)));
    if (type == MIMEType::multipartDigest || action) {
      m_headers.ReceiveEnd();
      throw ActionGroupHeadersComplete();
    }
    throw ActionGroupHeaderError();
  }
  void ReceiveEnd(unsigned long long) override { throw ActionGroupHeaderError(); }

 private:
  ActionGroupHeaderReceiver& m_headers;
  LineReceiver& m_body;
  std::uint64_t const m_length;
  unsigned long long m_start = 0;
  bool m_started = false;
  ContentTypeReceiver m_contentType;
  StructuredFieldMaker m_fieldMaker;
  // Before the first message the remembered type counts as message/rfc822.
  MIMEType::Type m_previous = MIMEType::messageRFC822;
};

}  // namespace

// The value of one text header: collected up to the member's bound, then stored by kind.
class ActionGroupHeaderSetMaker::Field : public DataReceiver {
 public:
  using DataReceiver::Receive;
  Field& operator()(ActionGroupHeaderSet& set, HeaderEntry const& entry) {
    m_set = &set;
    m_entry = &entry;
    return *this;
  }
  void Start() override { m_text.clear(); }
  void Receive(ConstData data) override {
    std::size_t const limit = m_entry->kind == Kind::ShortText ? ActionGroupHeaderSet::kShortTextBytes : kLongestText;
    std::size_t const taken = std::min<std::size_t>(data.size(), limit - std::min(limit, m_text.size()));
    m_text.append(reinterpret_cast<char const*>(data.begin()), taken);
  }
  void ReceiveEnd() override {
    switch (m_entry->kind) {
      case Kind::Tag:
        m_set->tags.push_back(PercentDecoded(m_text));
        break;
      case Kind::DecodedText:
        m_set->*(m_entry->text) = PercentDecoded(m_text);
        break;
      default:
        m_set->*(m_entry->text) = m_text;
        break;
    }
  }

 private:
  ActionGroupHeaderSet* m_set = nullptr;
  HeaderEntry const* m_entry = nullptr;
  std::string m_text;
};

ActionGroupHeaderSetMaker::ActionGroupHeaderSetMaker() : m_field(new Field) {}
ActionGroupHeaderSetMaker::~ActionGroupHeaderSetMaker() { delete m_field; }

ActionGroupHeaderSetMaker& ActionGroupHeaderSetMaker::operator()(ActionGroupHeaderSet& set) {
  m_set = &set;
  m_pending = Pending::None;
  return *this;
}

void ActionGroupHeaderSetMaker::Reset() {
  if (m_set != nullptr) *m_set = ActionGroupHeaderSet();
  m_pending = Pending::None;
}

void ActionGroupHeaderSetMaker::SettlePendingLimit() {
  if (m_set == nullptr || m_pending == Pending::None) return;
  (m_pending == Pending::Retry ? m_set->hasRetryLimit : m_set->hasTryLimit) = m_count.Valid();
  m_pending = Pending::None;
}

DataReceiver& ActionGroupHeaderSetMaker::StartField(unsigned long long, ConstData name) {
  SettlePendingLimit();
  HeaderEntry const* const entry = m_set != nullptr ? FindHeader(name.AsStringView()) : nullptr;
  if (entry == nullptr) return DataReceiver::Ignore();
  if (entry->kind == Kind::Count) {
    if (entry->count == &S::retryLimit) m_pending = Pending::Retry;
    if (entry->count == &S::tryLimit) m_pending = Pending::Try;
    return m_count(m_set->*(entry->count));
  }
  return (*m_field)(*m_set, *entry);
}

void ActionGroupHeaderSetMaker::ReceiveEnd() { SettlePendingLimit(); }

void ReadActionGroup(FileLocation const& file, std::pair<std::uint64_t, std::uint64_t> range,
                     ActionGroupHeaderReceiver& receiver) {
  if (range.second < range.first) throw ActionGroupHeaderError();
  ActionGroupMaker maker(receiver, LineReceiver::Ignore(), range.second - range.first);
  MessageMaker message(maker);
  try {
    ReadFile(file, message, range.first, range.second);
  } catch (ActionGroupHeadersComplete const&) {
    return;
  }
  throw ActionGroupHeaderError();
}

TimeInterval ActionGroupHeaderSet::ActionRetryDelay() const {
  if (retryDelayComputed || retryDelayText.empty() || ActionRetryDelayIsAfterReboot()) return retryDelay;
  retryDelayComputed = true;
  try {
    ActionRetryPeriodMaker maker;
    maker(retryDelay);
    maker.Start();
    maker.Receive(ConstData(retryDelayText));
    maker.ReceiveEnd();
  } catch (...) {
    retryDelay = TimeInterval(std::numeric_limits<std::int64_t>::max());
  }
  return retryDelay;
}

bool ActionGroupHeaderSet::ActionRetryDelayIsAfterReboot() const { return retryDelayText == "after reboot"; }

std::string const& ActionGroupHeaderSet::ActionUIMetaData() const {
  if (!uiMetadataRaw.empty()) {
    uiMetadata = ContentTextToUTF8(uiMetadataRaw);
    uiMetadataRaw.clear();
  }
  return uiMetadata;
}

std::string const& ActionGroupHeaderSet::CorvaneCorrelation() const {
  if (!correlationRaw.empty()) {
    correlation = ContentTextToUTF8(correlationRaw);
    correlationRaw.clear();
  }
  return correlation;
}

ActionRetryPeriodMaker& ActionRetryPeriodMaker::operator()(TimeInterval& target) {
  m_target = &target;
  return *this;
}

void ActionRetryPeriodMaker::Start() { m_text.clear(); }

void ActionRetryPeriodMaker::Receive(ConstData data) {
  for (unsigned char const byte : data) {
    if (m_text.size() >= ActionGroupHeaderSet::kShortTextBytes) return;
    m_text += char(Ascii::ToLowercase(byte));
  }
}

void ActionRetryPeriodMaker::ReceiveEnd() {
  if (m_target == nullptr) return;
  std::uint32_t count = 0;
  std::size_t at = 0;
  for (; at < m_text.size() && m_text[at] >= '0' && m_text[at] <= '9'; ++at)
    count = count * 10u + std::uint32_t(m_text[at] - '0');  // wraps past 32 bits
  std::string_view const unit = std::string_view(m_text).substr(at);
  struct Unit {
    std::string_view singular, plural;
    std::int64_t seconds;
  };
  static constexpr Unit kUnits[] = {{" second", " seconds", 1},
                                    {" minute", " minutes", 60},
                                    {" hour", " hours", 3600},
                                    {" day", " days", 86400},
                                    {" week", " weeks", 604800}};
  for (Unit const& known : kUnits) {
    if (unit == known.singular || unit == known.plural) {
      // A 64-bit product that wraps, as an unsigned one does: only a count near 2^32 weeks gets
      // there, and the retry test refuses such a delay.
      *m_target = TimeInterval(std::int64_t(std::uint64_t(count) * std::uint64_t(known.seconds) * 1'000'000u));
      return;
    }
  }
  *m_target = TimeInterval(900'000'000);
}
