#pragma once
// A push parser for JSON text: the text arrives in chunks of any size, and a chunk may end
// anywhere (inside a literal, a number, an escape or the byte-order mark); the parser keeps
// every partial token between chunks and reports what it reads to a JSONReceiver.
//
// JSON reaches the agent from plug-ins, cloud metadata, the scanner socket and inspected files,
// and the trees it builds are destroyed, copied, compared and written recursively, so nesting is
// capped (kMaximumJSONDepth) and a number's text is bounded (128 bytes, InvalidJSON beyond).

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Formats/JSON/JSONValue.h"
#include "Strings/TextReceivers.h"

class DataReader;
class FileLocation;

// The text is not one JSON value: a syntax error, trailing text, incomplete input, an integer
// outside both 64-bit ranges, a number beyond the range of doubles or longer than 128 bytes, a
// bad escape or surrogate, or nesting beyond the cap. Every failure of the text is this one
// error, so that a caller catching it catches them all; where the cause is worth telling, the
// text names it.
class InvalidJSON : public DebuggableException {
 public:
  InvalidJSON() = default;
  // The cause is a static text.
  explicit InvalidJSON(char const* cause) : m_cause(cause) {}
  char const* what() const noexcept override { return m_cause ? m_cause : TypeName(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(what()); }

 private:
  char const* m_cause = nullptr;
};
// The tree builder has no value to give, or a value arrived for an object with no pending key.
class NoJSONValue : public DebuggableException {};

inline constexpr std::uint32_t kMaximumJSONDepth = 512;

class JSONReceiver {
 public:
  virtual ~JSONReceiver() = default;
  virtual void BeginDocument() = 0;
  virtual void EndDocument() = 0;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  // Announced as soon as a key must follow, before its quotation mark has been seen.
  virtual void BeginKey() = 0;
  virtual void EndKey() = 0;
  virtual void BeginString() = 0;
  virtual void EndString() = 0;
  // A piece of the current key's or string's text; receivers concatenate the pieces.
  virtual void Receive(UStringRef<UTF8> const& piece) = 0;
  virtual void ReceiveInteger(long long value) = 0;
  virtual void ReceiveUnsignedInteger(unsigned long long value) = 0;
  virtual void ReceiveFloatingPoint(long double value) = 0;
  virtual void ReceiveBool(bool value) = 0;
  virtual void ReceiveNull() = 0;
};

class JSONParser : public UTextReceiver<UTF8> {
 public:
  JSONParser() = default;
  JSONParser(JSONParser const&) = delete;
  JSONParser& operator=(JSONParser const&) = delete;

  // Attaches the receiver (not owned) and returns the parser as the text receiver to feed.
  JSONParser& operator()(JSONReceiver& receiver) {
    m_receiver = &receiver;
    return *this;
  }

  // Begins a document; a parser may be started again after a document ends or fails.
  void Start(UTF8 const& encoding) override;
  void Receive(ConstArrayOf<unsigned char> units) override;
  // Ends the document: a top-level number still open is delivered; anything else unfinished is
  // InvalidJSON.
  void ReceiveEnd() override;
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

  enum class State : std::uint8_t {
    IgnoreByteOrderMark,
    IgnoreWhitespace,
    ParseValue,
    ParseObject,
    ContinueObject,
    ParseString,
    ParseColon,
    ParseArray,
    ContinueArray,
    ParseStringBody,
    ParseEscape,
    ParseUnicode,
    ParseLowSurrogate,
    ParseLiteral,
    ParseNumber,
    StartNumber,
    ParseDigits,
    MaybeParseDigits,
    ParseFraction,
    ParseExponent,
    ParseExponentSign,
  };

 private:
  enum class NumberPart : std::uint8_t { Integer, Fraction, Exponent };

  // Runs the current state on the bytes from p; returns the first byte it did not consume.
  unsigned char const* Step(unsigned char const* p, unsigned char const* end);
  void Pop();
  void Push(State state) { m_stack.push_back(state); }
  void Open();
  void Close() { --m_depth; }
  void AppendNumber(unsigned char byte);
  void SendNumber();
  void SendUnicode();

  JSONReceiver* m_receiver = nullptr;
  State m_state = State::IgnoreByteOrderMark;
  std::vector<State> m_stack;
  std::uint32_t m_depth = 0;
  bool m_key = false;

  std::uint16_t m_units[2] = {0, 0};
  unsigned m_unitIndex = 0;
  unsigned m_hexDigits = 0;

  // The fixed text being matched ("true", "false", "null" or backslash "u") and the position.
  char const* m_literal = nullptr;
  unsigned m_literalPosition = 0;

  unsigned char m_number[128] = {};
  unsigned m_numberLength = 0;
  NumberPart m_numberPart = NumberPart::Integer;

  unsigned char m_byteOrderMark[3] = {0, 0, 0};
  unsigned m_byteOrderMarkCount = 0;
};

// Builds the value tree of one document from the parser's events.
class JSONValueMaker : public JSONReceiver {
 public:
  void BeginDocument() override {}
  void EndDocument() override {}
  void BeginObject() override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void BeginKey() override { m_text.clear(); }
  void EndKey() override;
  void BeginString() override { m_text.clear(); }
  void EndString() override;
  void Receive(UStringRef<UTF8> const& piece) override { m_text.append(AsStringView(piece)); }
  void ReceiveInteger(long long value) override;
  void ReceiveUnsignedInteger(unsigned long long value) override;
  void ReceiveFloatingPoint(long double value) override;
  void ReceiveBool(bool value) override;
  void ReceiveNull() override;

  // The top of the value stack: the root after a complete document; NoJSONValue when empty.
  SharingPtr<JSONValue> Result() const;

 private:
  // An object still being read: where it is on the value stack, where its pairs begin, and how
  // many it had after they were last sorted and rid of duplicates.
  struct OpenObject {
    std::size_t value;
    std::size_t pairs;
    std::size_t sorted;
  };

  void Add(SharingPtr<JSONValue> value);
  void Finish();
  void Compact(OpenObject& open);
  bool TopIsOpenObject() const { return !m_open.empty() && m_open.back().value + 1 == m_values.size(); }

  std::vector<SharingPtr<JSONValue>> m_values;
  std::vector<JSONText> m_keys;
  // The pairs of the open objects, each object's after those of the objects around it: an
  // object takes its pairs in one piece when it ends.
  std::vector<JSONObject::Pair> m_pairs;
  std::vector<OpenObject> m_open;
  // Kept between strings so that its storage is reused.
  std::string m_text;
};

// The root of the document the source holds; the failures of the reader or the file pass
// through unchanged.
SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader);
SharingPtr<JSONValue> ParseJSONToTree(FileLocation const& location);
SharingPtr<JSONValue> ParseJSONToTree(UStringRef<UTF8> const& text);
