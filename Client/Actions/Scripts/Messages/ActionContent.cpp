#include "Client/Actions/Scripts/Messages/ActionContent.h"

#include <array>
#include <string_view>

#include "Client/Evaluation/ContentStore/AdviceMaker.h"
#include "Client/Evaluation/ContentStore/OpenFileCache.h"
#include "Files/FileIO.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

namespace action_types {

namespace {
MIMEType::Type Application(std::string_view subtype) { return MIMEType::ApplicationType(ConstData(subtype)); }
}  // namespace

MIMEType::Type ActionType() {
  static MIMEType::Type const type = Application("x-zelnor-itclient-action");
  return type;
}

MIMEType::Type AnalysisType() {
  static MIMEType::Type const type = Application("x-zelnor-itclient-analysis");
  return type;
}

MIMEType::Type AnalysisTemplateType() {
  static MIMEType::Type const type = Application("x-zelnor-analysis-template");
  return type;
}

MIMEType::Type TextHtmlType() {
  static MIMEType::Type const type = MIMEType::TextType(ConstData(std::string_view("html")));
  return type;
}

bool IsScriptPartType(MIMEType::Type type) {
  static std::array<MIMEType::Type, 6> const types = {
      Application("x-corvane-windows-findfile"), Application("x-corvane-windows-shell"),
      Application("x-corvane-windows-edit"),     Application("x-corvane-windows-registry"),
      Application("x-corvane-windows-script"),   ActionType()};
  for (MIMEType::Type const script : types)
    if (type == script) return true;
  return false;
}

}  // namespace action_types

namespace {

using namespace action_types;

constexpr std::string_view kAnalysisRelatedType = "application/x-zelnor-itclient-analysis";

// A subject that does not convert is no reason to refuse the message: it is left empty.
CopiedUString<UTF8> ContentFileText(std::string_view raw) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(raw.data());
  UStringRef<IANANamedTextEncoding> const text(bytes, bytes + raw.size(), GetVKFNamedTextEncoding());
  try {
    return CopiedUString<UTF8>(
        Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters));
  } catch (...) {
    return CopiedUString<UTF8>();
  }
}

std::string_view TrimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void ActionContent::StartBody(MIMEType::Type type) {
  if (!awaitingType) return;
  awaitingType = false;
  if (type != MIMEType::textPlain && type != TextHtmlType() && type != AnalysisType() &&
      type != MIMEType::multipartMixed && type != MIMEType::multipartRelated)
    throw MessageFormatError();
  contentType = type;
}

void ActionContent::SetMain(ActionContentItem const& item) {
  mainRange = {item.bodyBegin, item.bodyEnd};
  mainSubject = item.subject;
}

void ActionContent::Append(ActionContentItem const& item) {
  if (items.size() >= kMaxItems) throw MessageFormatError();
  items.push_back(item);
}

void ActionContent::ReceiveEnd(ActionContentItem const& item) {
  if (contentType == MIMEType::textPlain || contentType == TextHtmlType() || contentType == AnalysisType()) {
    SetMain(item);
  } else if (contentType == MIMEType::multipartMixed) {
    if (seenFirstPart) {
      Append(item);
    } else {
      seenFirstPart = true;
      SetMain(item);
    }
  } else if (contentType == MIMEType::multipartRelated) {
    if (IsScriptPartType(item.contentType))
      Append(item);
    else if (item.contentType == MIMEType::multipartRelated)
      return;
    else if (item.contentType == MIMEType::textPlain || item.contentType == TextHtmlType())
      SetMain(item);
    else
      throw MessageFormatError();
  }
}

ActionContentFiller::ActionContentFiller(ActionContent& content, OpenFileCache& file, std::uint64_t offset,
                                         std::uint64_t length)
    : m_content(content) {
  AdviceMaker maker(*this);
  file.Open();
  try {
    maker.StartFile();
    std::array<unsigned char, 4096> buffer;
    for (FileReadingLoop loop(Data(buffer.data(), buffer.data() + buffer.size()), file.Path(), offset, offset + length);
         loop.Unfinished(); ++loop)
      maker.Input().Receive(loop.Chunk());
    maker.EndFile();
  } catch (FoundNewStyleAnalysisItem const&) {
    foundNewStyleAnalysis = true;
  } catch (FoundAnalysisTemplateItem const&) {
    foundAnalysisTemplate = true;
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
}

ActionContentFiller::~ActionContentFiller() = default;

void ActionContentFiller::Start(unsigned long long position) {
  DigestReceiver::Start(position);
  ActionContentItem& item = m_stack.emplace_back();
  item.startOffset = item.bodyBegin = item.bodyEnd = position;
  m_subject.Clear();
  m_contentId.Clear();
}

DataReceiver& ActionContentFiller::StartField(unsigned long long, ConstData name) {
  std::string_view const field(reinterpret_cast<char const*>(name.begin()), name.size());
  if (field == "content-type") return ContentTypeField();
  if (field == "subject") return m_subject;
  if (field == "content-id") return m_contentId;
  return DataReceiver::Ignore();
}

LineReceiver& ActionContentFiller::StartBody(unsigned long long position) {
  MIMEType::Type const type = ContentType().Type();
  if (type == MIMEType::multipartRelated && ContentType().TypeParameter() == kAnalysisRelatedType)
    throw FoundNewStyleAnalysisItem();
  if (type == AnalysisTemplateType()) throw FoundAnalysisTemplateItem();
  LineReceiver& body = StartLeafBody(position);
  ActionContentItem& item = m_stack.back();
  item.bodyStarted = true;
  item.depth = Depth();
  item.contentType = type;
  item.bodyBegin = position;
  item.subject = ContentFileText(m_subject.Text());
  if (m_stack.size() == 1 && m_content.subject.Ref().empty()) m_content.subject = item.subject;
  std::string_view const id = TrimBlanksAndTabs(m_contentId.Text());
  if (!id.empty()) item.contentId = UTF8Ref(id);
  item.bodyEnd = position;
  m_content.StartBody(type);
  return body;
}

void ActionContentFiller::ReceiveEnd(unsigned long long position) {
  ReceiveLeafEnd(position);
  ActionContentItem item = m_stack.back();
  m_stack.pop_back();
  item.ended = true;
  item.bodyEnd = position;
  m_content.ReceiveEnd(item);
}
