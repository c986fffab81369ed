#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"

#include <limits>
#include <utility>

#include "Core/Streams/LineReceiver.h"
#include "Files/SystemRoot.h"
#include "Formats/XML/XMLTreeParser.h"
#include "Formats/XML/XMLWriter.h"
#include "Strings/Transcoder.h"

namespace {

// The documents are small: a request holds four texts, a response its items.
XMLTreeLimits DocumentLimits() {
  XMLTreeLimits limits;
  limits.depth = 8;
  limits.attributes = 16;
  return limits;
}

// Collects the writer's lines with CR LF breaks, refusing to grow past the limit.
class DocumentLines : public LineReceiver {
 public:
  explicit DocumentLines(std::size_t limit) : m_limit(limit) {}
  void Start(unsigned long long) override {}
  void Receive(ConstData text) override { Append(std::string_view(reinterpret_cast<char const*>(text.begin()), text.size())); }
  void ReceiveLineBreak(Range<unsigned long long>) override {
    if (!text.empty()) Append("\r\n");
  }
  void ReceiveEnd(unsigned long long) override { Append("\r\n"); }

  std::string text;

 private:
  void Append(std::string_view more) {
    if (more.size() > m_limit - text.size()) throw FormatError();
    text.append(more);
  }
  std::size_t m_limit;
};

std::string_view View(UStringRef<UTF8> const& ref) { return AsStringView(ref); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only, after an optional minus sign when negative values are allowed; blanks around the
// number are allowed. State and percent are written unsigned and read as signed values too.
std::int64_t ReadDecimal(std::string_view text, std::int64_t low, std::int64_t high) {
  text = Trimmed(text);
  bool negative = false;
  if (low < 0 && !text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) throw ClientComplianceNumberFailure();
  std::int64_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') throw ClientComplianceNumberFailure();
    value = value * 10 + (c - '0');
    if (value > high + (negative ? 1 : 0)) throw ClientComplianceNumberFailure();
  }
  value = negative ? -value : value;
  if (value < low || value > high) throw ClientComplianceNumberFailure();
  return value;
}

std::optional<ClientComplianceType> TypeFromText(std::string_view text) {
  if (text == xDatClientComplianceTypeOpen) return kClientComplianceTypeOpen;
  if (text == xDatClientComplianceTypeClose) return kClientComplianceTypeClose;
  if (text == xDatClientComplianceTypeProgress) return kClientComplianceTypeProgress;
  return std::nullopt;
}

// The parsed root, or nothing when the text is not well formed (FormatError or any other
// failure of the parser); `open` tells whether an element was left open.
struct ParsedDocument {
  XMLTreeParserPL parser{DocumentLimits()};
  bool wellFormed = false;
  bool open = false;
};

void Parse(std::string_view document, ParsedDocument& parsed) {
  try {
    parsed.parser.Parse(UTF8Ref(document));
    parsed.wellFormed = true;
    parsed.open = parsed.parser.HasOpenElements();
  } catch (...) {
    parsed.wellFormed = false;
  }
}

void WriteTextElement(XMLWriterPL& writer, char const* name, std::string_view text) {
  writer.BeginElement(UTF8Ref(name), XMLWriterPL::m_emptyAttributeList);
  writer.WriteString(UTF8Ref(text));
  writer.EndElement();
}

XMLWriterPL::AttributeList VersionAttributes(bool withEncoding) {
  XMLWriterPL::AttributeList attributes;
  attributes.Append(XMLWriterPL::AttributePair(CopiedUString<UTF8>(UTF8Ref(xTagClientComplianceVersion)),
                                            CopiedUString<UTF8>(UTF8Ref(xDatClientComplianceVersion))));
  if (withEncoding)
    attributes.Append(XMLWriterPL::AttributePair(CopiedUString<UTF8>(UTF8Ref(xTagClientComplianceEncoding)),
                                              CopiedUString<UTF8>(UTF8Ref(xDatClientComplianceEncoding))));
  return attributes;
}

// The declaration without encoding, the root with its attributes, what the body writes, tab
// indented with CR LF breaks; any failure, a document past the limit too, is the Failure.
template <typename Failure, typename Body>
std::string WriteDocument(std::size_t limit, char const* root, bool withEncoding, Body const& body) {
  try {
    DocumentLines lines(limit);
    XMLWriterPL writer(lines, XMLWriterPL::XMLFormatStyle{0});
    writer.validateNames = false;
    writer.BeginDocument(UTF8Ref(root), VersionAttributes(withEncoding), NullOr<CopiedUString<UTF8>>());
    body(writer);
    writer.EndDocument();
    return std::move(lines.text);
  } catch (...) {
    throw Failure();
  }
}

}  // namespace

std::string ClientComplianceSocketFolder() { return SystemRoot::Resolve(kClientComplianceSocketFolder); }
std::string ClientComplianceSocketPath() { return ClientComplianceSocketFolder() + "/" + kClientComplianceSocketName; }

char const* ClientComplianceTypeText(ClientComplianceType type) {
  switch (type) {
    case kClientComplianceTypeOpen:
      return xDatClientComplianceTypeOpen;
    case kClientComplianceTypeClose:
      return xDatClientComplianceTypeClose;
    default:
      return xDatClientComplianceTypeProgress;
  }
}

ClientComplianceRequest CreateComplianceRequestOpen(std::string url, std::string doc, std::uint32_t flags) {
  return ClientComplianceRequest{kClientComplianceTypeOpen, std::move(url), std::move(doc), flags};
}
ClientComplianceRequest CreateComplianceRequestClose() {
  return ClientComplianceRequest{kClientComplianceTypeClose, {}, {}, 0};
}
ClientComplianceRequest CreateComplianceRequestProgress() {
  return ClientComplianceRequest{kClientComplianceTypeProgress, {}, {}, 0};
}

void ClientComplianceResponse::Reset() { *this = ClientComplianceResponse(kClientComplianceTypeProgress); }

void ClientComplianceResponse::Add(std::string designator, std::string result, std::string resultType,
                                   std::string evaluationTime, std::string description, std::string comment) {
  items.push_back(ClientComplianceResponseItem{std::move(designator), std::move(result), std::move(resultType),
                                               std::move(evaluationTime), std::move(description),
                                               std::move(comment)});
}

std::string ClientComplianceRequestWrite(ClientComplianceRequest const& request) {
  return WriteDocument<ClientComplianceRequestIOWriteFailure>(
      kMaximumComplianceRequestBytes, xTagClientComplianceRequestDocRoot, false, [&request](XMLWriterPL& writer) {
        WriteTextElement(writer, xTagClientComplianceRequestType, ClientComplianceTypeText(request.type));
        if (request.type != kClientComplianceTypeOpen) return;
        WriteTextElement(writer, xTagClientComplianceRequestURL, request.url);
        WriteTextElement(writer, xTagClientComplianceRequestDOC, request.doc);
        WriteTextElement(writer, xTagClientComplianceRequestFlags, std::to_string(request.flags));
      });
}

bool ClientComplianceRequestRead(std::string_view document, ClientComplianceRequest& request) {
  ParsedDocument parsed;
  Parse(document, parsed);
  XMLElementPL const* const root = parsed.parser.Root();
  if (!parsed.wellFormed || parsed.open || root == nullptr) return false;
  if (View(root->name.Ref()) != xTagClientComplianceRequestDocRoot) return false;
  ClientComplianceType type = kClientComplianceTypeProgress;
  std::string url;
  std::string doc;
  std::uint32_t flags = 0;
  for (XMLElementPL const& child : root->GetElementList()) {
    std::string_view const name = View(child.name.Ref());
    std::string_view const text = View(child.text.Ref());
    if (name == xTagClientComplianceRequestType) {
      if (std::optional<ClientComplianceType> const known = TypeFromText(text)) type = *known;
    } else if (name == xTagClientComplianceRequestURL) {
      url = text;
    } else if (name == xTagClientComplianceRequestDOC) {
      doc = text;
    } else if (name == xTagClientComplianceRequestFlags) {
      flags = static_cast<std::uint32_t>(ReadDecimal(text, 0, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  if (type == kClientComplianceTypeOpen)
    request = CreateComplianceRequestOpen(std::move(url), std::move(doc), flags);
  else if (type == kClientComplianceTypeClose)
    request = CreateComplianceRequestClose();
  else
    request = CreateComplianceRequestProgress();
  return true;
}

std::string ClientComplianceResponseWrite(ClientComplianceResponse const& response) {
  return WriteDocument<ClientComplianceResponseIOWriteFailure>(
      kMaximumComplianceResponseBytes, xTagClientComplianceResponseDocRoot, true, [&response](XMLWriterPL& writer) {
        WriteTextElement(writer, xTagClientComplianceResponseType, ClientComplianceTypeText(response.type));
        if (response.type == kClientComplianceTypeProgress) {
          WriteTextElement(writer, xTagClientComplianceResponseProgressState, std::to_string(response.progressState));
          WriteTextElement(writer, xTagClientComplianceResponseProgressError, std::to_string(response.progressError));
          WriteTextElement(writer, xTagClientComplianceResponseProgressPercent,
                           std::to_string(response.progressPercent));
        }
        for (ClientComplianceResponseItem const& item : response.items) {
          writer.BeginElement(UTF8Ref(xTagClientComplianceResponseItem), XMLWriterPL::m_emptyAttributeList);
          WriteTextElement(writer, xTagClientComplianceDesignator, item.designator);
          WriteTextElement(writer, xTagClientComplianceResult, item.result);
          WriteTextElement(writer, xTagClientComplianceResultType, item.resultType);
          WriteTextElement(writer, xTagClientComplianceEvaluationTime, item.evaluationTime);
          WriteTextElement(writer, xTagClientComplianceDescription, item.description);
          WriteTextElement(writer, xTagClientComplianceComment, item.comment);
          writer.EndElement();
        }
      });
}

ClientComplianceResponse ClientComplianceResponseRead(std::string_view document) {
  ParsedDocument parsed;
  Parse(document, parsed);
  XMLElementPL const* const root = parsed.parser.Root();
  if (!parsed.wellFormed || parsed.open || root == nullptr) throw ClientComplianceResponseReadFailure();
  if (View(root->name.Ref()) != xTagClientComplianceResponseDocRoot) throw ClientComplianceResponseBadDocumentType();
  ClientComplianceResponse response(kClientComplianceTypeProgress);
  // Texts of another encoding pass through the transcoder.
  bool const utf8 = root->HasAttribute(UTF8Ref(xTagClientComplianceEncoding)) &&
                    View(root->GetAttribute(UTF8Ref(xTagClientComplianceEncoding))) == xDatClientComplianceEncoding;
  auto const itemText = [utf8](XMLElementPL const& element) {
    if (utf8) return std::string(View(element.text.Ref()));
    return std::string(AsStringView(Transcoder<UTF8, UTF8>{}(element.text.Ref()).Ref()));
  };
  bool typeSeen = false;
  for (XMLElementPL const& child : root->GetElementList()) {
    std::string_view const name = View(child.name.Ref());
    std::string_view const text = View(child.text.Ref());
    if (name == xTagClientComplianceResponseType) {
      if (std::optional<ClientComplianceType> const known = TypeFromText(text)) {
        response.type = *known;
        typeSeen = true;
      }
    } else if (name == xTagClientComplianceResponseProgressState) {
      response.progressState = static_cast<std::uint32_t>(ReadDecimal(text, std::numeric_limits<std::int32_t>::min(),
                                                                      std::numeric_limits<std::uint32_t>::max()));
    } else if (name == xTagClientComplianceResponseProgressError) {
      response.progressError = static_cast<std::int32_t>(ReadDecimal(text, std::numeric_limits<std::int32_t>::min(),
                                                                      std::numeric_limits<std::int32_t>::max()));
    } else if (name == xTagClientComplianceResponseProgressPercent) {
      response.progressPercent = static_cast<std::uint32_t>(ReadDecimal(
          text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max()));
    } else if (name == xTagClientComplianceResponseItem) {
      ClientComplianceResponseItem item;
      for (XMLElementPL const& field : child.GetElementList()) {
        std::string_view const fieldName = View(field.name.Ref());
        if (fieldName == xTagClientComplianceDesignator)
          item.designator = itemText(field);
        else if (fieldName == xTagClientComplianceResult)
          item.result = itemText(field);
        else if (fieldName == xTagClientComplianceResultType)
          item.resultType = itemText(field);
        else if (fieldName == xTagClientComplianceEvaluationTime)
          item.evaluationTime = itemText(field);
        else if (fieldName == xTagClientComplianceDescription)
          item.description = itemText(field);
        else if (fieldName == xTagClientComplianceComment)
          item.comment = itemText(field);
      }
      response.Add(std::move(item));
    }
  }
  if (root->GetElementList().empty() || !typeSeen) throw ClientComplianceResponseTypeFailure();
  return response;
}

std::string ClientComplianceFrame(std::string_view document) {
  auto const size = static_cast<std::uint32_t>(document.size());
  std::string frame;
  frame.reserve(document.size() + 4);
  frame.push_back(static_cast<char>(size >> 24));
  frame.push_back(static_cast<char>(size >> 16));
  frame.push_back(static_cast<char>(size >> 8));
  frame.push_back(static_cast<char>(size));
  frame.append(document);
  return frame;
}

namespace {
std::uint32_t AnnouncedLength(std::string const& buffer) {
  auto const byte = [&buffer](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}
}  // namespace

void ClientComplianceFrameReader::Feed(std::string_view bytes) {
  m_buffer.append(bytes);
  if (m_buffer.size() >= 4 && AnnouncedLength(m_buffer) > m_limit) throw ClientComplianceFrameTooLarge();
}

std::optional<std::string> ClientComplianceFrameReader::Next() {
  if (m_buffer.size() < 4) return std::nullopt;
  std::uint32_t const length = AnnouncedLength(m_buffer);
  if (length > m_limit) throw ClientComplianceFrameTooLarge();
  if (m_buffer.size() - 4 < length) return std::nullopt;
  std::string document = m_buffer.substr(4, length);
  m_buffer.erase(0, std::size_t(length) + 4);
  return document;
}
