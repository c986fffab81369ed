#pragma once
// The streaming XML writers. XMLWriter writes the UI channel's messages and typed saves into a
// text receiver and checks nothing. XMLWriterPL writes the request and response files into a
// line receiver, validates names and escapes every byte of 0x80 and above. Neither writes the
// empty-element form. Nothing is buffered but the stack of open names.

#include <cstdint>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Core/ListPL.h"
#include "Core/NullOr.h"
#include "Core/Pair.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/XML/XMLElement.h"
#include "Strings/TextReceivers.h"

class XMLWriter {
 public:
  // 0 indents by tabs, 1 breaks lines without indenting, 2 and above writes one line.
  struct XMLFormatStyle {
    std::uint32_t value = 0;
  };
  // 0 names the UTF-8 encoding in the declaration; anything else leaves it out.
  enum EncodingDeclaration : std::uint32_t { kWithEncoding = 0, kWithoutEncoding = 1 };
  // 0 ends the document with a line feed; anything else adds nothing.
  enum EndDocumentStyle : std::uint32_t { kFinalLineFeed = 0, kNoFinalLineFeed = 1 };

  // The receiver must outlive the writer.
  XMLWriter(UTextReceiver<UTF8>& receiver, XMLFormatStyle const& style);

  XMLWriter& BeginDocument(EncodingDeclaration declaration);
  XMLWriter& BeginElement(char const* name);
  XMLWriter& BeginElement(UStringRef<UTF8> const& name);
  XMLWriter& AddAttribute(char const* name, UStringRef<UTF8> const& value);
  XMLWriter& AddAttribute(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
  XMLWriter& WriteString(UStringRef<UTF8> const& text);
  // The text goes out unchanged, even a "]]>" inside it.
  XMLWriter& WriteCData(UStringRef<UTF8> const& text);
  XMLWriter& EndElement();
  XMLWriter& EndDocument(EndDocumentStyle style);
  XMLWriter& WriteXMLElement(XMLElement const& element);

  void BeginWritingTagContent();
  // For callers that wrote content straight to the receiver.
  void AfterWritingTagContent() { m_state = kAfterContent; }

  UTextReceiver<UTF8>& Receiver() { return m_receiver; }

 private:
  enum WriterState : std::uint8_t { kNothing, kStartTagOpen, kStartTagClosed, kAfterContent, kAfterEndTag };

  void Put(UStringRef<UTF8> const& bytes);
  void Put(char const* bytes);
  void CloseStartTag();
  void LineAndIndent(std::size_t tabs);
  void WriteEscaped(UStringRef<UTF8> const& text, bool attribute);

  UTextReceiver<UTF8>& m_receiver;
  std::uint32_t m_style;
  std::vector<SharedUString<UTF8>> m_open;
  WriterState m_state = kNothing;
};

class InvalidXMLElementName : public ExceptionPL {
 public:
  explicit InvalidXMLElementName(UStringRef<UTF8> const& elementName);
};

class InvalidXMLAttributeName : public ExceptionPL {
 public:
  InvalidXMLAttributeName(UStringRef<UTF8> const& elementName, UStringRef<UTF8> const& attributeName);
};

class XMLWriterPL {
 public:
  using XMLFormatStyle = XMLWriter::XMLFormatStyle;
  using AttributePair = Pair<CopiedUString<UTF8>, CopiedUString<UTF8>>;
  using AttributeList = ListPL<AttributePair>;

  static AttributeList const m_emptyAttributeList;

  // The receiver must outlive the writer.
  XMLWriterPL(LineReceiver& receiver, XMLFormatStyle const& style);

  void BeginDocument(UStringRef<UTF8> const& rootName, AttributeList const& attributes,
                     NullOr<CopiedUString<UTF8>> const& encoding);
  // An empty encoding text leaves the encoding out.
  void BeginDocument(UStringRef<UTF8> const& rootName, UStringRef<UTF8> const& encoding);
  // Throws InvalidXMLElementName or InvalidXMLAttributeName, before writing anything, while
  // validation is on.
  void BeginElement(UStringRef<UTF8> const& name, AttributeList const& attributes);
  void WriteString(UStringRef<UTF8> const& text);
  void WriteCharacterData(UStringRef<UTF8> const& text, bool keepHighBytes);
  void WriteAttributeValue(UStringRef<UTF8> const& value);
  // The text is not escaped.
  void WriteComment(UStringRef<UTF8> const& text);
  // Only with an element open.
  void EndElement();
  void EndDocument();

  // Off for names taken from data.
  bool validateNames = true;

 private:
  enum WriterState : std::uint8_t { kNothing, kAfterStartTag, kAfterContent, kAfterEndTag };

  void Put(UStringRef<UTF8> const& bytes);
  void Put(char const* bytes);
  void LineBreak();
  void Tabs(std::size_t count);

  LineReceiver& m_receiver;
  std::uint32_t m_style;
  std::vector<CopiedUString<UTF8>> m_open;
  WriterState m_state = kNothing;
};

// A valid name is non-empty, starts with an ASCII letter, "_" or ":" and goes on with ASCII
// letters, digits, "-", ".", ":", "_" or the byte 0xB7.
bool IsValidXMLName(UStringRef<UTF8> const& name);
