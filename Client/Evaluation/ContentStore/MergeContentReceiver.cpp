#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"

#include <limits>
#include <string_view>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Evaluation/ContentStore/RelatedBodyFiller.h"
#include "Core/Overflow.h"

namespace {

RelatedBodyFillerFactory* gFillerFactory = nullptr;

// The most decimal digits whose every value fits in an id.
constexpr std::size_t kDigitsThatFit = std::numeric_limits<std::uint64_t>::digits10;

std::string_view NameOf(ConstData name) {
  return std::string_view(reinterpret_cast<char const*>(name.begin()), name.size());
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::uint32_t Fit32(unsigned long long position) {
  if (position > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(position);
}

}  // namespace

MergeContentReceiver::MergeContentReceiver(AdviceList& list, MessageFile& file, NotationHolder* holder)
    : AdviceListReceiver(list, file), m_holder(holder) {}

MergeContentReceiver::MergeContentReceiver(AdviceList& list) : AdviceListReceiver(list) {}

MergeContentReceiver::~MergeContentReceiver() = default;

void MergeContentReceiver::SetFillerFactory(RelatedBodyFillerFactory* factory) { gFillerFactory = factory; }

WinVersion const& MergeContentReceiver::ActionContentVersion70() {
  static WinVersion const version(7, 0, 0, 0, 2);
  return version;
}

std::uint64_t MergeContentReceiver::ParseId(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    std::uint64_t const d = static_cast<std::uint64_t>(c - '0');
    // Every part's id is read on every pass; nineteen digits cannot overflow, so only a longer
    // number pays for the check.
    if (++digits > kDigitsThatFit && value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    value = value * 10 + d;
  }
  return value;
}

void MergeContentReceiver::Start(unsigned long long position) {
  AdviceListReceiver::Start(position);
  m_idText.Clear();
  m_componentTypeText.Clear();
  m_urgentText.Clear();
  m_minimumVersionText.Clear();
  m_includeText.Clear();
  m_offerValue = m_suppressValue = 0;
}

DataReceiver& MergeContentReceiver::StartField(unsigned long long, ConstData name) {
  std::string_view const field = NameOf(name);
  if (field == "content-type") return ContentTypeField();
  if (field == "x-corvane-id") return m_idText;
  if (field == "x-corvane-urgent") return m_urgentText;
  if (field == "x-action-component-type") return m_componentTypeText;
  if (field == "x-offer") return m_offerMaker(m_offerValue);
  if (field == "x-action-suppress-reporting") return m_suppressMaker(m_suppressValue);
  if (field == "x-zelnor-minimum-required-client-version") return m_minimumVersionText;
  if (field == "x-include-in-group-applicability") return m_includeText;
  return DataReceiver::Ignore();
}

LineReceiver& MergeContentReceiver::StartBody(unsigned long long position) {
  LineReceiver& body = AdviceListReceiver::StartBody(position);
  bool parentGroup = false;
  bool parentContent70 = false;
  GetParentAttributes(parentGroup, parentContent70);
  bool const multiActionGroup = parentGroup || m_componentTypeText.Text() == "Group Header";
  bool actionContent70 = parentContent70;
  if (!actionContent70 && !m_minimumVersionText.Text().empty()) {
    std::string_view const text = m_minimumVersionText.Text();
    actionContent70 = WinVersionFromString(text.data(), text.size()) >= ActionContentVersion70();
  }
  std::uint64_t const id = ParseId(m_idText.Text());
  bool const includeApplicability = m_includeText.Text().empty() || !EqualsIgnoringAsciiCase(m_includeText.Text(), "false");
  bool const urgent = m_urgentText.Text() == "true";
  std::uint32_t const start = Fit32(PartStart());
  std::uint32_t const bodyStart = Fit32(position);
  if (!Invalid()) {
    List().AdviceStart(*File(), AdviceListIndex(), start, bodyStart, ParentAdviceListIndex(), AnalysisType(), Leaf(),
                       urgent, InspectionFingerprint::NotFingerprintable(), multiActionGroup, actionContent70, id,
                       m_offerValue == 1, m_suppressValue == 1, includeApplicability);
  }
  if (!Leaf()) return body;
  m_analysisRelated = m_analysisTemplate = m_actionContent = m_analysisContent = false;
  MIMEType::Type const type = ContentType().Type();
  if (type == MIMEType::multipartRelated) {
    if (ContentType().TypeParameter() == kAnalysisType) {
      m_analysisRelated = true;
      return LineReceiver::Ignore();
    }
    m_filler.reset();
    if (gFillerFactory == nullptr) return LineReceiver::Ignore();
    m_filler = gFillerFactory->Make(ContentType());
    return m_filler->StartBody(position);
  }
  static MIMEType::Type const analysis = MIMEType::ApplicationType(ConstData(std::string_view("x-zelnor-itclient-analysis")));
  if (type == analysis) m_analysisContent = true;
  return body;
}

void MergeContentReceiver::ReceiveEnd(unsigned long long position) {
  AdviceListReceiver::ReceiveEnd(position);
  std::uint32_t const index = AdviceListIndex();
  if (m_filler) {
    m_analysisTemplate = m_filler->AnalysisTemplate();
    m_actionContent = m_filler->ActionContent();
    m_filler.reset();
  }
  std::uint32_t const end = Fit32(position);
  if (Invalid()) return;
  if (m_holder == nullptr) throw NoNotationHolder();
  if (Leaf())
    List().AdviceTransferEnd(m_analysisRelated, m_analysisContent, m_analysisTemplate, m_actionContent, *m_holder,
                             index, end);
  else
    List().AdviceTransferEnd(false, false, false, false, *m_holder, index, end);
}
