#pragma once
// Structured header values (RFC 822): the tokenizer that reports atoms, quoted strings,
// comments, domain literals and special characters as they stream past, and the MIME type
// values with their name tables.

#include <cstdint>

#include "Core/Ascii/ByteSet.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"

// A structured value holds what its syntax does not allow (a control byte, a misplaced special).
class InvalidMIMEData : public DebuggableException {};

class StructuredFieldReceiver {
 public:
  // The bytes that this receiver wants reported one by one besides the RFC 822 specials.
  explicit StructuredFieldReceiver(ByteSet const& extraSpecial) : m_extraSpecial(extraSpecial) {}
  virtual ~StructuredFieldReceiver();

  virtual void Start() = 0;
  virtual void ReceiveSpecialCharacter(unsigned char special) = 0;
  virtual DataReceiver& StartAtom() = 0;
  // Without the quotes, escapes resolved; the default treats it as an atom.
  virtual DataReceiver& StartQuotedString();
  // The text between "[" and "]"; ignored by default.
  virtual DataReceiver& StartDomainLiteral();
  // The text between the outer parentheses; ignored by default.
  virtual DataReceiver& StartComment();
  virtual void ReceiveEnd() = 0;

  ByteSet const& ExtraSpecial() const { return m_extraSpecial; }

 private:
  ByteSet const& m_extraSpecial;
};

class StructuredFieldMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  StructuredFieldMaker() = default;
  explicit StructuredFieldMaker(StructuredFieldReceiver& target) : m_target(&target) {}
  DataReceiver& operator()(StructuredFieldReceiver& target);

  void Start() override;
  // Throws InvalidMIMEData for a control byte outside a lexeme.
  void Receive(ConstData data) override;
  // An unterminated string, literal or comment just ends.
  void ReceiveEnd() override;

  // ) , . : ; < > @ \ ]
  static ByteSet const& Special();
  // Atom bytes: 33 to 255 but ( ) < > @ , ; : \ " . [ ]
  static ByteSet const& Allowed();

 private:
  enum class State { startLexeme, atom, quotedString, comment, domainLiteral };
  void OpenLexeme(DataReceiver& receiver, State state);
  void CloseLexeme();
  // Passes the text up to the closing byte; true when the lexeme closed.
  void AddToDelimited(ConstData& data, unsigned char closing);

  StructuredFieldReceiver* m_target = nullptr;
  DataReceiver* m_lexeme = &DataReceiver::Ignore();
  bool m_escape = false;
  std::uint32_t m_depth = 0;
  State m_state = State::startLexeme;
};

// Major types: 0 text, 1 image, 2 audio, 3 video, 4 application, 5 multipart, 6 message,
// 7 unrecognised.
class MIMEMajorType {
 public:
  using Type = std::uint32_t;
  enum : Type { text, image, audio, video, application, multipart, message, unrecognised };

  explicit MIMEMajorType(Type type) : m_type(type) {}
  // A lower-case name; 7 for any other.
  static Type Lookup(ConstData name);
  // Null for the unrecognised type.
  char const* Name() const;
  Type Value() const { return m_type; }

 private:
  Type m_type;
};

// A MIME type is its major type times 4096 plus the subtype's place in the major type's list;
// one past the last place stands for an unrecognised subtype.
class MIMEType {
 public:
  using Type = std::uint32_t;
  static constexpr Type textPlain = 0;
  static constexpr Type applicationPKCS7Signature = 0x4018;
  static constexpr Type multipartMixed = 0x5000;
  static constexpr Type multipartDigest = 0x5002;
  static constexpr Type multipartRelated = 0x5009;
  static constexpr Type multipartSigned = 0x500B;
  static constexpr Type multipartXDirectory2 = 0x500D;
  static constexpr Type messageRFC822 = 0x6000;
  static constexpr Type unrecognisedMajor = 0x7000;

  explicit MIMEType(Type type) : m_type(type) {}
  // The subtype name must be in lower case. The major type's unrecognised subtype when the name
  // is not in its list; 28672 for an unrecognised major type.
  static Type Lookup(MIMEMajorType::Type major, ConstData subtype);
  static Type TextType(ConstData subtype);
  static Type ImageType(ConstData subtype);
  static Type AudioType(ConstData subtype);
  static Type VideoType(ConstData subtype);
  static Type ApplicationType(ConstData subtype);
  static Type MultipartType(ConstData subtype);
  static Type MessageType(ConstData subtype);
  static MIMEMajorType::Type MajorOf(Type type) { return type >> 12; }

  // The subtype's name as spelled in the list; null for unrecognised types.
  char const* Name() const;
  Type Value() const { return m_type; }

 private:
  Type m_type;
};
