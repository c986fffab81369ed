#pragma once
// Compact JSON text (no blanks, no line breaks) into any UTF-8 text receiver. Callers drive the
// writer with begin and end calls and one call per key or scalar; it puts in the separators
// itself and checks nothing about structure. A derived writer changes the layout by overriding
// StartElement, StartBlock and EndBlock, through which every other operation formats.

#include <cstring>
#include <typeinfo>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/NullOr.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "Strings/TextReceivers.h"

// Escapes everything it receives onto its target, byte by byte, so the text may be split
// anywhere. Escaped: 0x00 to 0x1F, quotation mark, apostrophe, slash, backslash and 0x7F;
// bytes from 0x80 on pass untouched.
class JSONEscaper : public UTextReceiver<UTF8> {
 public:
  JSONEscaper() = default;
  explicit JSONEscaper(UTextReceiver<UTF8>& target) : m_target(&target) {}
  JSONEscaper& operator()(UTextReceiver<UTF8>& target) {
    m_target = &target;
    return *this;
  }
  void Start(UTF8 const& encoding) override { m_target->Start(encoding); }
  void Receive(ConstArrayOf<unsigned char> units) override;
  void ReceiveEnd() override { m_target->ReceiveEnd(); }
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

 private:
  UTextReceiver<UTF8>* m_target = nullptr;
};

// The escaped text, without quotation marks.
void WriteJSONString(UStringRef<UTF8> const& text, UTextReceiver<UTF8>& receiver);
AutoUString<UTF8> EscapeJSON(UStringRef<UTF8> const& text);
AutoUString<UTF8> EscapeJavascriptString(UStringRef<UTF8> const& text);

class JSONWriter {
 public:
  // The receiver is not owned and must outlive the writer.
  explicit JSONWriter(UTextReceiver<UTF8>& receiver)
      : m_receiver(&receiver),
        m_builder(typeid(receiver) == typeid(UStringBuilder<UTF8>)
                      ? static_cast<UStringBuilder<UTF8>*>(&receiver)
                      : nullptr),
        m_appender(receiver) {}
  JSONWriter(JSONWriter const&) = delete;
  JSONWriter& operator=(JSONWriter const&) = delete;
  virtual ~JSONWriter() = default;

  virtual void BeginDocument();
  virtual void EndDocument();
  virtual void BeginObject();
  virtual void EndObject();
  virtual void AddKey(UStringRef<UTF8> const& key);
  virtual void BeginArray();
  virtual void EndArray();
  virtual void WriteString(UStringRef<UTF8> const& text);
  // "," before every element but the first of its level.
  virtual void StartElement();
  virtual void StartBlock(UStringRef<UTF8> const& opening);
  virtual void EndBlock(UStringRef<UTF8> const& closing);

  // Quotation marks around the escaped text; no separator.
  void WriteStringLiteral(UStringRef<UTF8> const& text);
  // The text unchanged: the caller vouches that it is JSON.
  void WriteRawString(UStringRef<UTF8> const& text);
  void WriteInteger(long long value);
  void WriteUnsignedInteger(unsigned long long value);
  void WriteIntegerOrNull(NullOr<unsigned int> const& value);
  void WriteNull();
  void WriteBool(bool value);
  // The shortest text that reads back as the same double (scientific below 1e-15 and from 1e15
  // on); a value that is not finite is written as null.
  void WriteFloatingPoint(long double value);
  // Rounded to the tolerance; a value that is not finite is written as null, one of 1e15 or
  // more in scientific notation.
  void WriteFloatingPoint(long double value, long double tolerance);
  // A text that starts with "." (or "-.") gets the 0 JSON needs in front of the point.
  void WriteFloatingPoint(FloatingPointText const& text);
  // Opens a string and returns the escaper aimed at the output: what the caller sends to it, in
  // any number of pieces, lands escaped in the string. EndString closes it.
  UTextReceiver<UTF8>& StartString();
  void EndString();

 protected:
  void Put(UStringRef<UTF8> const& text) { Put(text.begin(), text.size()); }
  // Into the builder's room directly when there is enough, as its own Receive would put them:
  // a document is written in many small pieces, and a call through the receiver for each one
  // was most of the writer's time.
  void Put(unsigned char const* bytes, std::uint64_t size) {
    if (m_builder != nullptr) {
      UStringBody<UTF8>& body = m_builder->Body();
      if (body.CapacityInUnits() - body.SizeInUnits() >= size) {
        if (size != 0) std::memmove(body.end(), bytes, size);
        body.SetEnd(body.end() + size);
        return;
      }
    }
    m_receiver->Receive(ConstArrayOf<unsigned char>(bytes, bytes + size));
  }

 private:
  void WriteNumber(double value, double tolerance);

  UTextReceiver<UTF8>* m_receiver;
  // The receiver when it is exactly a string builder (not a class derived from one), else null.
  UStringBuilder<UTF8>* m_builder;
  bool m_separator = false;
  UTextAppender<UTF8> m_appender;
  JSONEscaper m_escaper;
};

// Writes parser events: the document in compact form, members in document order.
class JSONReceiverWriter : public JSONReceiver {
 public:
  explicit JSONReceiverWriter(JSONWriter& writer) : m_writer(&writer) {}
  void BeginDocument() override { m_writer->BeginDocument(); }
  void EndDocument() override { m_writer->EndDocument(); }
  void BeginObject() override { m_writer->BeginObject(); }
  void EndObject() override { m_writer->EndObject(); }
  void BeginArray() override { m_writer->BeginArray(); }
  void EndArray() override { m_writer->EndArray(); }
  void BeginKey() override { m_text.clear(); }
  void EndKey() override { m_writer->AddKey(m_text); }
  void BeginString() override { m_text.clear(); }
  void EndString() override { m_writer->WriteString(m_text); }
  void Receive(UStringRef<UTF8> const& piece) override { m_text += piece; }
  void ReceiveInteger(long long value) override { m_writer->WriteInteger(value); }
  void ReceiveUnsignedInteger(unsigned long long value) override { m_writer->WriteUnsignedInteger(value); }
  void ReceiveFloatingPoint(long double value) override { m_writer->WriteFloatingPoint(value); }
  void ReceiveBool(bool value) override { m_writer->WriteBool(value); }
  void ReceiveNull() override { m_writer->WriteNull(); }

 private:
  JSONWriter* m_writer;
  CopiedUString<UTF8> m_text;
};

// The same document in compact form: members in document order, duplicates kept, strings
// re-escaped, numbers re-printed. Fails as the parser does.
AutoUString<UTF8> RecodeJSON(UStringRef<UTF8> const& text);

// A value tree, every object's pairs in key order, floats to the tolerance 0.001.
void JSONSerialize(JSONWriter& writer, SharingPtr<JSONValue> const& value);
