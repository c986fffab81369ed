#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Files/FileIO.h"
#include "Network/URL/URL.h"
#include "Strings/LocalEncoding.h"

std::uint64_t OriginCorvaneID::m_originCorvaneID = 0;

namespace {

enum Field : int {
  kUnknown = 0,
  kDistributionPeriod,
  kDistributor,
  kIssuerName,
  kParameter,
  kUI1,
  kAllowPostponeSeconds,
  kAutorunSeconds,
  kConfirmationMessage,
  kDeadlineToRun,
  kEndUserGroup,
  kUIName,
  kProgressText,
  kProgressTitle,
  kRemoteConsoles,
  kRequestSave,
  kShortDescription,
  kActivateWhen,
  kContentType,
  kCorvaneContext,
  kLockingExempt,
  kPostActionShutdown,
  kPostActionMessageText,
  kPostActionMessageTitle,
  kShutdownAllowCancel,
  kShutdownPostponeSeconds,
  kSiteContext,
  kTrivialAction,
};

struct FieldName {
  std::string_view name;
  Field number;
};

// Sorted by byte value for the binary search.
constexpr std::array<FieldName, 27> kFields = {{
    {"action-distribution-period", kDistributionPeriod},
    {"action-distributor", kDistributor},
    {"action-issuer-name", kIssuerName},
    {"action-parameter", kParameter},
    {"action-ui-1", kUI1},
    {"action-ui-allow-postpone-seconds", kAllowPostponeSeconds},
    {"action-ui-autorun-seconds", kAutorunSeconds},
    {"action-ui-confirmation-message", kConfirmationMessage},
    {"action-ui-deadline-to-run", kDeadlineToRun},
    {"action-ui-end-user-group", kEndUserGroup},
    {"action-ui-name", kUIName},
    {"action-ui-progress-text", kProgressText},
    {"action-ui-progress-title", kProgressTitle},
    {"action-ui-remote-consoles", kRemoteConsoles},
    {"action-ui-request-save", kRequestSave},
    {"action-ui-short-description", kShortDescription},
    {"activate-when", kActivateWhen},
    {"content-type", kContentType},
    {"corvane-context", kCorvaneContext},
    {"locking-exempt", kLockingExempt},
    {"post-action-shutdown", kPostActionShutdown},
    {"post-action-ui-message-text", kPostActionMessageText},
    {"post-action-ui-message-title", kPostActionMessageTitle},
    {"post-action-ui-shutdown-allow-cancel", kShutdownAllowCancel},
    {"post-action-ui-shutdown-postpone-seconds", kShutdownPostponeSeconds},
    {"site-context", kSiteContext},
    {"trivial-action", kTrivialAction},
}};

Field Lookup(std::string_view name) {
  auto const found = std::lower_bound(kFields.begin(), kFields.end(), name,
                                      [](FieldName const& entry, std::string_view key) { return entry.name < key; });
  return found != kFields.end() && found->name == name ? found->number : kUnknown;
}

// A decimal id; 0 when empty, not all digits or beyond 64 bits.
std::uint64_t DecimalId(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t const digit = std::uint64_t(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Sets the origin message and the current site for the life of the object, and puts both back.
class GuardScope {
 public:
  GuardScope(std::uint64_t origin, std::string_view siteURL)
      : m_origin(OriginCorvaneID::m_originCorvaneID), m_site(SiteMapHolder::GetCurrentSite()) {
    SiteMap* site = nullptr;
    if (!siteURL.empty()) {
      // A site context that is no URL names no site.
      try {
        site = SiteMapHolder::SearchForSiteLocator(URL(UTF8Ref(siteURL)));
      } catch (...) {
        site = nullptr;
      }
    }
    OriginCorvaneID::m_originCorvaneID = origin;
    SiteMapHolder::SetCurrentSite(site);
  }
  ~GuardScope() {
    SiteMapHolder::SetCurrentSite(m_site);
    OriginCorvaneID::m_originCorvaneID = m_origin;
  }
  GuardScope(GuardScope const&) = delete;
  GuardScope& operator=(GuardScope const&) = delete;

 private:
  std::uint64_t m_origin;
  SiteMap* m_site;
};

}  // namespace

// A text value collected up to kMaxTextBytes; stored into its target, when it has one, where the
// field ends.
class ActionFieldReceiver::TextField : public DataReceiver {
 public:
  using DataReceiver::Receive;
  TextField& operator()(CopiedUString<UTF8>* target) {
    m_target = target;
    return *this;
  }
  void Start() override { m_text.clear(); }
  void Receive(ConstData data) override {
    std::size_t const room = kMaxTextBytes - std::min(kMaxTextBytes, m_text.size());
    m_text.append(reinterpret_cast<char const*>(data.begin()), std::min(room, data.size()));
  }
  void ReceiveEnd() override {
    if (m_target != nullptr) *m_target = UTF8Ref(m_text);
  }
  std::string const& Text() const { return m_text; }
  void Clear() { m_text.clear(); }

 private:
  CopiedUString<UTF8>* m_target = nullptr;
  std::string m_text;
};

ActionFieldReceiver::ActionFieldReceiver(ActionData& action, bool evaluateEveryActivateWhen, bool contextOnly)
    : ActionFieldReceiver(action, evaluateEveryActivateWhen, contextOnly, AdviceListReceiver::context) {}

ActionFieldReceiver::ActionFieldReceiver(ActionData& action, bool evaluateEveryActivateWhen, bool contextOnly,
                                         InspectorContext* context)
    : m_action(action),
      m_evaluateEveryActivateWhen(evaluateEveryActivateWhen),
      m_contextOnly(contextOnly),
      m_guard(context),
      m_text(std::make_unique<TextField>()),
      m_activateWhenCollector(std::make_unique<TextField>()),
      m_parameterCollector(std::make_unique<TextField>()),
      m_activateWhenTee(m_guard, *m_activateWhenCollector) {}

ActionFieldReceiver::~ActionFieldReceiver() = default;

void ActionFieldReceiver::Start(unsigned long long) {
  m_guard.Reset();
  m_contentType.Reset(MIMEType::textPlain);
}

DataReceiver& ActionFieldReceiver::StartField(unsigned long long, ConstData name) {
  m_activateWhenPending = false;
  m_parameterPending = false;
  // A false guard ends the header: the fields after it in the same chunk are not read either.
  if (!readMore) return DataReceiver::Ignore();
  Field const field = Lookup(std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()));
  ActionData& a = m_action;
  switch (field) {
    case kActivateWhen:
      if (m_contextOnly) return DataReceiver::Ignore();
      if (!m_evaluateEveryActivateWhen && a.constraintCode != 0) return DataReceiver::Ignore();
      if (a.constrained) return DataReceiver::Ignore();
      if (a.constraintCode < ActionData::kMaxActivateWhenCount) ++a.constraintCode;
      m_activateWhenPending = true;
      activateWhenText = CopiedUString<UTF8>();
      (*m_activateWhenCollector)(&activateWhenText);
      return m_activateWhenTee;
    case kContentType:
      return m_contentTypeMaker(m_contentType);
    case kCorvaneContext:
      return (*m_text)(&a.corvaneContext);
    case kSiteContext:
      return (*m_text)(&a.siteContext);
    case kParameter:
      if (m_parameterFields >= kMaxParameterFields) return DataReceiver::Ignore();
      ++m_parameterFields;
      m_parameterPending = true;
      return (*m_parameterCollector)(nullptr);
    case kUnknown:
      return DataReceiver::Ignore();
    default:
      break;
  }
  if (m_contextOnly) return DataReceiver::Ignore();
  switch (field) {
    case kDistributionPeriod:
      return a.distributionPeriod;
    case kUI1:
      return a.actionUI1;
    case kDeadlineToRun:
      return a.uiDeadlineToRun;
    case kPostActionShutdown:
      return a.postActionShutdown;
    case kDistributor:
      return (*m_text)(&a.distributor);
    case kIssuerName:
      return (*m_text)(&a.issuerName);
    case kConfirmationMessage:
      return (*m_text)(&a.uiConfirmationMessage);
    case kEndUserGroup:
      return m_percent((*m_text)(&a.uiEndUserGroup));
    case kUIName:
      return (*m_text)(&a.uiName);
    case kProgressText:
      return (*m_text)(&a.uiProgressText);
    case kProgressTitle:
      return (*m_text)(&a.uiProgressTitle);
    case kShortDescription:
      return (*m_text)(&a.uiShortDescription);
    case kLockingExempt:
      return (*m_text)(&a.lockingExempt);
    case kPostActionMessageText:
      return (*m_text)(&a.postActionMessageText);
    case kPostActionMessageTitle:
      return (*m_text)(&a.postActionMessageTitle);
    case kAllowPostponeSeconds:
      return m_integer(a.uiAllowPostponeSeconds);
    case kAutorunSeconds:
      return m_integer(a.uiAutorunSeconds);
    case kRemoteConsoles:
      return m_integer(a.uiRemoteConsoles);
    case kRequestSave:
      return m_integer(a.uiRequestSave);
    case kShutdownAllowCancel:
      return m_integer(a.postActionShutdownAllowCancel);
    case kShutdownPostponeSeconds:
      return m_integer(a.postActionShutdownPostponeSeconds);
    case kTrivialAction:
      return m_integer(m_trivialValue);
    default:
      return DataReceiver::Ignore();
  }
}

void ActionFieldReceiver::EndField(unsigned long long) {
  if (m_activateWhenPending) {
    m_activateWhenPending = false;
    EvaluateActivateWhen();
  } else if (m_parameterPending) {
    m_parameterPending = false;
    AddParameter();
  }
}

void ActionFieldReceiver::EvaluateActivateWhen() {
  std::string_view const origin = AsStringView(m_action.corvaneContext.Ref());
  std::string_view const site = AsStringView(m_action.siteContext.Ref());
  bool relevant = false;
  {
    GuardScope const scope(DecimalId(origin), site);
    m_guard.Test();
    relevant = m_guard.IsRelevant();
  }
  m_action.constrained = !relevant;
  m_guard.Reset();
  if (m_action.constrained) readMore = false;
}

void ActionFieldReceiver::AddParameter() {
  std::string const& raw = m_parameterCollector->Text();
  auto const* bytes = reinterpret_cast<unsigned char const*>(raw.data());
  UStringRef<IANANamedTextEncoding> const text(bytes, bytes + raw.size(), GetVKFNamedTextEncoding());
  AutoUString<UTF8> converted;
  bool const convertedOK = ClientVkfToUTF8(text, converted, kParameterLabel);
  m_parameterCollector->Clear();
  if (!convertedOK) return;
  // A definition the table cannot read (a name with a bad escape among them) is dropped like
  // one that does not convert: the rest of the header is still read.
  try {
    m_action.parameters->Add(converted.Ref(), true);
  } catch (...) {
  }
}

LineReceiver& ActionFieldReceiver::StartBody(unsigned long long position) {
  m_action.bodyRange = {position, position};
  readMore = false;
  return LineReceiver::Ignore();
}

void ActionFieldReceiver::ReceiveEnd(unsigned long long position) {
  m_action.bodyRange.second = position;
  if (!m_contextOnly) m_action.trivial = m_trivialValue == 1;
  m_action.contentType = m_contentType.Type();
}

void ReadActionFields(OpenFileCache& file, std::uint64_t offset, std::uint64_t length, ActionFieldReceiver& receiver) {
  MessageMaker message(receiver);
  LineMaker lines(message);
  file.Open();
  try {
    lines.Start();
    std::array<unsigned char, 4096> buffer;
    for (FileReadingLoop loop(Data(buffer.data(), buffer.data() + buffer.size()), file.Path(), offset, offset + length);
         loop.Unfinished() && receiver.readMore; ++loop)
      lines.Receive(loop.Chunk());
    lines.ReceiveEnd();
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
}
