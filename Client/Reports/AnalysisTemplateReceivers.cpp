#include "Client/Reports/AnalysisTemplateReceivers.h"

#include <array>
#include <limits>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Buffers.h"
#include "Core/Overflow.h"
#include "Core/Parsing/IntervalText.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/FileIO.h"

namespace {

MIMEType::Type TemplateType() {
  static MIMEType::Type const type = MIMEType::ApplicationType("x-zelnor-analysis-template"_cd);
  return type;
}

MIMEType::Type PropertyType() {
  static MIMEType::Type const type = MIMEType::ApplicationType("x-zelnor-itclient-property"_cd);
  return type;
}

constexpr std::size_t kReadChunk = 4096;

std::uint32_t RangeOffset(std::uint64_t messageStart, unsigned long long offset) {
  std::uint64_t const sum = messageStart + offset;
  if (offset > std::numeric_limits<std::uint32_t>::max() || sum > std::numeric_limits<std::uint32_t>::max())
    throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(sum);
}

}  // namespace

namespace Client {

AnalysisTemplateReceiver::AnalysisTemplateReceiver(AnalysisPropertyList& list, MessageLocation const& location,
                                                   bool allowAdd)
    : m_list(list), m_location(location), m_allowAdd(allowAdd) {}

void AnalysisTemplateReceiver::Reset() {
  m_contentType.Reset(MIMEType::textPlain);
  m_propertyId.Clear();
  m_period.Clear();
  m_keepStatistics.Clear();
}

void AnalysisTemplateReceiver::Start(unsigned long long) { Reset(); }

DataReceiver& AnalysisTemplateReceiver::StartField(unsigned long long, ConstData name) {
  std::string_view const field = name.AsStringView();
  if (field == "content-type") return m_fieldMaker(m_contentType);
  if (field == "x-property-id") return m_propertyId(false);
  if (field == "x-relevance-evaluation-period") return m_period(false);
  if (field == "x-keep-statistics") return m_keepStatistics(false);
  return DataReceiver::Ignore();
}

void AnalysisTemplateReceiver::EndField(unsigned long long) {}

LineReceiver& AnalysisTemplateReceiver::StartBody(unsigned long long position) {
  m_propertyPart = m_contentType.Type() == PropertyType();
  m_bodyStart = position;
  return LineReceiver::Ignore();
}

void AnalysisTemplateReceiver::ReceiveEnd(unsigned long long position) {
  if (!m_propertyPart) return;
  m_propertyPart = false;
  std::uint64_t propertyId = 0;
  if (!ReadDecimalField(m_propertyId.Text(), propertyId)) return;
  TimeInterval period;
  if (!m_period.Text().empty()) {
    NullOr<TimeInterval> const parsed = TryTextToInterval(ConstData(m_period.Text()));
    if (!parsed.IsNull()) period = *parsed;
  }
  std::uint64_t const messageStart = m_location.RangeStart();
  PropertyBodyRange const range{RangeOffset(messageStart, m_bodyStart), RangeOffset(messageStart, position)};
  MessageFile const* const file = m_location.File();
  if (file == nullptr) return;
  Site const* const site = dynamic_cast<Site const*>(&file->Site());
  if (site == nullptr) return;
  URL siteURL;
  try {
    siteURL = URL(ConstData(std::string_view(site->SiteLocatorDecoded())));
  } catch (...) {
    return;
  }
  m_list.SetMatchingPropertyItems(m_allowAdd, siteURL, m_location.Id(), propertyId,
                                  KeepStatisticsSet(m_keepStatistics.Text()), period, range,
                                  file->ModificationTime());
}

}  // namespace Client

AnalysisTemplateCorvaneReceiver::AnalysisTemplateCorvaneReceiver(MessageLocation const& location,
                                                                 Client::AnalysisTemplateReceiver& receiver)
    : m_location(location), m_receiver(receiver), m_templateParts(receiver), m_templateMessage(m_templateParts) {}

void AnalysisTemplateCorvaneReceiver::Reset() { m_contentType.Reset(MIMEType::textPlain); }

void AnalysisTemplateCorvaneReceiver::Start(unsigned long long) { Reset(); }

DataReceiver& AnalysisTemplateCorvaneReceiver::StartField(unsigned long long, ConstData name) {
  if (name.AsStringView() == "content-type") return m_fieldMaker(m_contentType);
  return DataReceiver::Ignore();
}

void AnalysisTemplateCorvaneReceiver::EndField(unsigned long long) {}

LineReceiver& AnalysisTemplateCorvaneReceiver::StartBody(unsigned long long) {
  if (m_contentType.Type() != TemplateType()) return LineReceiver::Ignore();
  m_templateParts.Reset();
  m_receiver.Reset();
  return m_templateMessage;
}

void AnalysisTemplateCorvaneReceiver::ReceiveEnd(unsigned long long) {}

void AnalysisTemplateCorvaneReceiver::Parse() { ReadMessageRange(m_location, *this); }

void ReadMessageRange(MessageLocation const& location, MessagePartReceiver& receiver) {
  MessageFile* const file = location.File();
  if (file == nullptr) return;
  bool opened = false;
  try {
    file->Open();
    opened = true;
    MessagePartMaker parts(receiver);
    MessageMaker message(parts);
    LineMaker lines(message);
    FileReader reader(file->Path(), location.RangeStart());
    std::uint64_t left = location.RangeEnd() > location.RangeStart()
                             ? std::uint64_t(location.RangeEnd() - location.RangeStart())
                             : 0;
    lines.Start(0);
    std::array<unsigned char, kReadChunk> chunk;
    while (left != 0) {
      std::size_t const want = left < chunk.size() ? std::size_t(left) : chunk.size();
      Buffer buffer(Data(chunk.data(), chunk.data() + want));
      reader >> buffer;
      if (buffer.FilledLength() == 0) break;
      lines.Receive(buffer.Filled());
      left -= buffer.FilledLength();
    }
    lines.ReceiveEnd();
  } catch (...) {
    // What was read before the error stays applied.
  }
  if (opened) file->Close();
}

AnalysisTemplate::AnalysisTemplate(std::string siteURL, std::uint64_t corvaneId)
    : siteURL(std::move(siteURL)),
      corvaneId(corvaneId),
      templateList(URL(ConstData(std::string_view(this->siteURL))), corvaneId) {}

bool AnalysisTemplate::operator<(AnalysisTemplate const& other) const {
  if (siteURL != other.siteURL) return siteURL < other.siteURL;
  return corvaneId < other.corvaneId;
}
