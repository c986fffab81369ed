/*
 * Writes XML piece by piece to a receiver while the caller walks its data. Each writer keeps the
 * names of the open elements on a stack, which supplies the end tags and the indent depth, and a
 * state that records what was written last. The state decides where line breaks may go, so that an
 * element holding only text keeps its end tag on the same line. XMLWriter leaves a start tag open
 * until the next content, child or end tag, whereas XMLWriterPL writes it whole in one call.
 */
#include "Formats/XML/XMLWriter.h"

#include <cstring>

#include "Strings/UFormat.h"

namespace {

// A null pointer counts as empty text.
UStringRef<UTF8> WriterCStringRef(char const* text) {
  return UTF8Ref(text ? std::string_view(text) : std::string_view());
}

// Control bytes other than tab, line feed and carriage return.
bool IsEscapedControl(unsigned char byte) {
  return byte <= 0x08 || byte == 0x0B || byte == 0x0C || (byte >= 0x0E && byte <= 0x1F) || byte == 0x7F;
}

// The name checks look at bytes, not characters, so a name starting with a UTF-8 "é" fails at its
// first byte, 0xC3.
bool IsNameStart(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte == ':';
}

bool IsNameByte(unsigned char byte) {
  return IsNameStart(byte) || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == 0xB7;
}

char const kHexDigits[] = "0123456789abcdef";

}  // namespace

bool IsValidXMLName(UStringRef<UTF8> const& name) {
  if (name.empty() || !IsNameStart(name.front())) return false;
  for (unsigned char const byte : name) {
    if (!IsNameByte(byte)) return false;
  }
  return true;
}

XMLWriter::XMLWriter(UTextReceiver<UTF8>& receiver, XMLFormatStyle const& style)
    : m_receiver(receiver), m_style(style.value) {}

void XMLWriter::Put(UStringRef<UTF8> const& bytes) {
  if (!bytes.empty()) m_receiver.Receive(ConstArrayOf<unsigned char>(bytes.begin(), bytes.end()));
}

void XMLWriter::Put(char const* bytes) { Put(WriterCStringRef(bytes)); }

void XMLWriter::CloseStartTag() {
  // Runs before anything that may follow a start tag; in the other states it does nothing, so
  // callers need not check.
  if (m_state == kStartTagOpen) {
    Put(">");
    m_state = kStartTagClosed;
  }
}

void XMLWriter::LineAndIndent(std::size_t tabs) {
  if (m_style >= 2) return;
  Put("\n");
  if (m_style == 0) {
    for (std::size_t i = 0; i < tabs; ++i) Put("\t");
  }
}

XMLWriter& XMLWriter::BeginDocument(EncodingDeclaration declaration) {
  m_receiver.Start(UTF8());
  // No line break is written here: the first BeginElement puts one before its tag, if the style
  // has line breaks.
  Put(declaration == kWithEncoding ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   : "<?xml version=\"1.0\"?>");
  return *this;
}

XMLWriter& XMLWriter::BeginElement(char const* name) { return BeginElement(WriterCStringRef(name)); }

XMLWriter& XMLWriter::BeginElement(UStringRef<UTF8> const& name) {
  CloseStartTag();
  // Taken before the name is pushed, so the root gets no tabs, its child one and its grandchild
  // two.
  LineAndIndent(m_open.size());
  Put("<");
  Put(name);
  m_open.emplace_back(name);
  m_state = kStartTagOpen;
  return *this;
}

XMLWriter& XMLWriter::AddAttribute(char const* name, UStringRef<UTF8> const& value) {
  return AddAttribute(WriterCStringRef(name), value);
}

// Call this straight after BeginElement or another AddAttribute. The state is not checked, and
// once content or an end tag has closed the start tag, the bytes would land in the element's text.
XMLWriter& XMLWriter::AddAttribute(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  Put(" ");
  Put(name);
  Put("=\"");
  WriteEscaped(value, true);
  Put("\"");
  return *this;
}

void XMLWriter::WriteEscaped(UStringRef<UTF8> const& text, bool attribute) {
  // Unchanged bytes gather in a run that goes out in one piece just before a replacement. For
  // "a<b" the receiver gets "a", "&lt;" and then "b".
  unsigned char const* run = text.begin();
  for (unsigned char const* p = text.begin(); p < text.end(); ++p) {
    char const* replacement = nullptr;
    unsigned char control[2] = {'\\', *p};
    switch (*p) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        // The writer puts attribute values in double quotes, so a quote ends the value there but
        // is plain text in content.
        if (attribute) replacement = "&quot;";
        break;
      default:
        break;
    }
    bool const escapeControl = !attribute && replacement == nullptr && IsEscapedControl(*p);
    if (replacement == nullptr && !escapeControl) continue;
    Put(UStringRef<UTF8>(run, p));
    if (escapeControl) {
      Put(UStringRef<UTF8>(control, control + 2));
    } else {
      Put(replacement);
    }
    run = p + 1;
  }
  Put(UStringRef<UTF8>(run, text.end()));
}

void XMLWriter::BeginWritingTagContent() {
  CloseStartTag();
  // Text after a child's end tag starts on a new line, without tabs even in the indenting style.
  if (m_state == kAfterEndTag && m_style < 2) Put("\n");
}

XMLWriter& XMLWriter::WriteString(UStringRef<UTF8> const& text) {
  BeginWritingTagContent();
  WriteEscaped(text, false);
  // Set for empty text too, so an end tag that follows stays on the line of the start tag.
  m_state = kAfterContent;
  return *this;
}

XMLWriter& XMLWriter::WriteCData(UStringRef<UTF8> const& text) {
  BeginWritingTagContent();
  Put("<![CDATA[");
  Put(text);
  Put("]]>");
  m_state = kAfterContent;
  return *this;
}

XMLWriter& XMLWriter::EndElement() {
  CloseStartTag();
  if (!m_open.empty()) {
    // Only an element whose last content was a child gets its end tag on a line of its own. Its
    // name is still on the stack, so one is subtracted to match the indent of its start tag.
    if (m_state == kAfterEndTag) LineAndIndent(m_open.size() - 1);
    Put("</");
    Put(m_open.back().Ref());
    Put(">");
    m_open.pop_back();
  }
  m_state = kAfterEndTag;
  return *this;
}

XMLWriter& XMLWriter::EndDocument(EndDocumentStyle style) {
  while (!m_open.empty()) EndElement();
  if (style == kFinalLineFeed) Put("\n");
  m_receiver.ReceiveEnd();
  return *this;
}

XMLWriter& XMLWriter::WriteXMLElement(XMLElement const& element) {
  BeginElement(element.Name());
  for (auto const& [name, value] : element.Attributes()) AddAttribute(name.Ref(), value.Ref());
  // Attributes must be out by now, as this closes the start tag even when the value is empty. The
  // whole value comes before the children, and the recursion goes as deep as the tree.
  WriteString(element.GetValue());
  for (XMLElement const& child : element.Children()) WriteXMLElement(child);
  return EndElement();
}

namespace {

AutoUString<UTF8> ElementNameMessage(UStringRef<UTF8> const& elementName) {
  UStringRef<UTF8> const format = UTF8Ref("Unable to write XML element with invalid element name '{s}'");
  return MakeUString(UFormat(format, format).With(elementName));
}

AutoUString<UTF8> AttributeNameMessage(UStringRef<UTF8> const& elementName,
                                       UStringRef<UTF8> const& attributeName) {
  UStringRef<UTF8> const format =
      UTF8Ref("Unable to write XML element '{elementName}' with invalid attribute name '{attributeName}'");
  return MakeUString(UFormat(format, format).With(elementName).With(attributeName));
}

}  // namespace

InvalidXMLElementName::InvalidXMLElementName(UStringRef<UTF8> const& elementName)
    : ExceptionPL(ElementNameMessage(elementName).Ref()) {}

InvalidXMLAttributeName::InvalidXMLAttributeName(UStringRef<UTF8> const& elementName,
                                                 UStringRef<UTF8> const& attributeName)
    : ExceptionPL(AttributeNameMessage(elementName, attributeName).Ref()) {}

XMLWriterPL::AttributeList const XMLWriterPL::m_emptyAttributeList;

XMLWriterPL::XMLWriterPL(LineReceiver& receiver, XMLFormatStyle const& style)
    : m_receiver(receiver), m_style(style.value) {}

void XMLWriterPL::Put(UStringRef<UTF8> const& bytes) {
  if (!bytes.empty()) m_receiver.Receive(ConstData(bytes));
}

void XMLWriterPL::Put(char const* bytes) { Put(WriterCStringRef(bytes)); }

// A line break reaches the receiver as a call of its own, not as a line feed byte in the text.
void XMLWriterPL::LineBreak() { m_receiver.ReceiveLineBreak(Range<unsigned long long>(0, 0)); }

void XMLWriterPL::Tabs(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Put("\t");
}

void XMLWriterPL::BeginDocument(UStringRef<UTF8> const& rootName, AttributeList const& attributes,
                                NullOr<CopiedUString<UTF8>> const& encoding) {
  m_receiver.Start(0);
  Put("<?xml version=\"1.0\"");
  if (!encoding.IsNull()) {
    Put(" encoding=\"");
    Put(encoding->Ref());
    Put("\"");
  }
  Put("?>");
  // The declaration is already out when the root's names are checked, so an invalid one throws
  // after that output.
  BeginElement(rootName, attributes);
}

void XMLWriterPL::BeginDocument(UStringRef<UTF8> const& rootName, UStringRef<UTF8> const& encoding) {
  NullOr<CopiedUString<UTF8>> const given = encoding.empty()
                                                ? NullOr<CopiedUString<UTF8>>()
                                                : NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>(encoding));
  BeginDocument(rootName, m_emptyAttributeList, given);
}

void XMLWriterPL::BeginElement(UStringRef<UTF8> const& name, AttributeList const& attributes) {
  if (validateNames) {
    if (!IsValidXMLName(name)) throw InvalidXMLElementName(name);
    // A separate pass over all the attributes comes first, so a bad name in the last one still
    // stops the tag before its first byte. The list keeps its own reading position, which is why
    // each pass starts with ResetEnum.
    for (attributes.ResetEnum(); attributes.HasMore();) {
      AttributePair const& pair = attributes.GetNext();
      if (!IsValidXMLName(pair.first.Ref())) throw InvalidXMLAttributeName(name, pair.first.Ref());
    }
  }
  if (m_style < 2) {
    LineBreak();
    if (m_style == 0) Tabs(m_open.size());
  }
  Put("<");
  Put(name);
  for (attributes.ResetEnum(); attributes.HasMore();) {
    AttributePair const& pair = attributes.GetNext();
    Put(" ");
    Put(pair.first.Ref());
    Put("=\"");
    WriteAttributeValue(pair.second.Ref());
    Put("\"");
  }
  // The tag is finished here, so attributes cannot be added by a later call.
  Put(">");
  m_open.emplace_back(name);
  m_state = kAfterStartTag;
}

void XMLWriterPL::WriteString(UStringRef<UTF8> const& text) {
  // Only text after a child's end tag starts a new line; text after a start tag follows it
  // directly.
  if (m_style < 2 && m_state == kAfterEndTag) LineBreak();
  WriteCharacterData(text, false);
  m_state = kAfterContent;
}

void XMLWriterPL::WriteCharacterData(UStringRef<UTF8> const& text, bool keepHighBytes) {
  unsigned char const* run = text.begin();
  for (unsigned char const* p = text.begin(); p < text.end(); ++p) {
    // A fresh template for each byte, whose two zeros at index 3 and 4 take the hex digits: 0xE9
    // gives e and 9, so "&#xe9;". The seventh place holds the terminating zero that Put relies on.
    char reference[7] = "&#x00;";
    char const* replacement = nullptr;
    if (*p == '&') {
      replacement = "&amp;";
    } else if (*p == '<') {
      replacement = "&lt;";
    } else if (*p == '>') {
      replacement = "&gt;";
    } else if (*p >= 0x80 && !keepHighBytes) {
      reference[3] = kHexDigits[*p >> 4];
      reference[4] = kHexDigits[*p & 0x0F];
      replacement = reference;
    } else {
      continue;
    }
    Put(UStringRef<UTF8>(run, p));
    Put(replacement);
    run = p + 1;
  }
  Put(UStringRef<UTF8>(run, text.end()));
}

// Unlike WriteCharacterData, this escapes the double quote and passes bytes of 0x80 and above
// unchanged.
void XMLWriterPL::WriteAttributeValue(UStringRef<UTF8> const& value) {
  unsigned char const* run = value.begin();
  for (unsigned char const* p = value.begin(); p < value.end(); ++p) {
    char const* replacement = *p == '&'   ? "&amp;"
                              : *p == '<' ? "&lt;"
                              : *p == '>' ? "&gt;"
                              : *p == '"' ? "&quot;"
                                          : nullptr;
    if (replacement == nullptr) continue;
    Put(UStringRef<UTF8>(run, p));
    Put(replacement);
    run = p + 1;
  }
  Put(UStringRef<UTF8>(run, value.end()));
}

void XMLWriterPL::WriteComment(UStringRef<UTF8> const& text) {
  if (m_style < 2) LineBreak();
  Put("<!-- ");
  // The search starts at the second byte, so "a\nb" is set on lines of its own while a single
  // leading line feed does not count. These inner breaks come in every format style.
  if (text.size() > 1 && text.substr(1).Contains(static_cast<unsigned char>('\n'))) {
    LineBreak();
    Put(text);
    LineBreak();
  } else {
    Put(text);
  }
  Put(" -->");
  // Counts as content, so an end tag right after the comment stays on its line.
  m_state = kAfterContent;
}

void XMLWriterPL::EndElement() {
  if (m_open.empty()) return;
  if (m_state == kAfterEndTag && m_style < 2) {
    LineBreak();
    if (m_style == 0) Tabs(m_open.size() - 1);
  }
  Put("</");
  // The name must be written before pop_back destroys it.
  Put(m_open.back().Ref());
  Put(">");
  m_open.pop_back();
  m_state = kAfterEndTag;
}

void XMLWriterPL::EndDocument() {
  while (!m_open.empty()) EndElement();
  // Comes after the loop, so the receiver has every end tag before it learns of the end.
  m_receiver.ReceiveEnd(0);
}
