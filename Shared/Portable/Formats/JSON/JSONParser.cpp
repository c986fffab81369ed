/*
 * Reads JSON text as a state machine and builds a value tree from its events. Receive hands each
 * chunk to Step, which runs the current state and may leave a byte for the next one; the state
 * stack holds what must follow once the present token and any whitespace are over. Everything
 * about a half-read token lives in the parser's members, so a chunk can end at any byte.
 * JSONValueMaker takes the events and keeps its own stacks of unfinished containers, keys and
 * pairs. Start, Receive and ReceiveEnd must run in that order, after a receiver is attached.
 */
#include "Formats/JSON/JSONParser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Bytes.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Strings/Transcoder.h"

namespace {

// The parser tells these texts apart by address, not by content, so m_literal must point at these
// very arrays and not at an equal literal written elsewhere.
char const kTrue[] = "true";
char const kFalse[] = "false";
char const kNull[] = "null";
char const kLowSurrogateIntroducer[] = "\\u";

// JSON allows just these four; a form feed between tokens, for example, ends in InvalidJSON.
bool IsWhitespace(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }
bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }

int HexValue(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

// Clears what a failed document may have left behind. The number, literal and escape members need
// no reset here, since each is set when its token begins. A receiver must already be attached.
void JSONParser::Start(UTF8 const&) {
  m_stack.clear();
  m_depth = 0;
  m_byteOrderMarkCount = 0;
  // The state for the root value waits on the stack until the first byte that is not whitespace
  // pops it. From then on, an empty stack means that the root has begun and nothing encloses the
  // current token.
  Push(State::ParseValue);
  m_state = State::IgnoreByteOrderMark;
  m_receiver->BeginDocument();
}

// Step may return `p` unmoved after changing the state, and the same byte is then given to the new
// state. An empty chunk changes nothing. Step also calls this to replay the bytes held back for
// the byte-order mark.
void JSONParser::Receive(ConstArrayOf<unsigned char> units) {
  unsigned char const* p = units.begin();
  unsigned char const* const end = units.end();
  while (p < end) p = Step(p, end);
}

void JSONParser::ReceiveEnd() {
  // A document shorter than three bytes, such as "42", is still waiting in the mark's buffer and
  // is parsed now. The state changes first, or the bytes would be gathered as a mark again.
  if (m_state == State::IgnoreByteOrderMark) {
    m_state = State::IgnoreWhitespace;
    Receive(ConstArrayOf<unsigned char>(m_byteOrderMark, m_byteOrderMarkCount));
  }
  // A number has no closing byte, so at the top level the end of the text ends it. These are
  // states in which its digits are complete: "12" stops in MaybeParseDigits and "0" in
  // ParseFraction. "1." stops in ParseDigits and is refused below.
  if (m_stack.empty() && (m_state == State::MaybeParseDigits || m_state == State::ParseFraction ||
                          m_state == State::ParseExponent)) {
    SendNumber();
    m_state = State::IgnoreWhitespace;
  }
  // An unclosed container leaves its Continue state on the stack, and empty text leaves the
  // ParseValue pushed by Start.
  if (!m_stack.empty() || m_state != State::IgnoreWhitespace) throw InvalidJSON();
  m_receiver->EndDocument();
}

void JSONParser::Pop() {
  // Reached by text after the root value, such as the 2 in "1 2".
  if (m_stack.empty()) throw InvalidJSON();
  m_state = m_stack.back();
  m_stack.pop_back();
}

void JSONParser::Open() {
  // Tested before counting and before the receiver hears of the container: 512 nested containers
  // pass and the 513th throws.
  if (m_depth >= kMaximumJSONDepth) throw InvalidJSON();
  ++m_depth;
}

void JSONParser::AppendNumber(unsigned char byte) {
  // The 128th byte still fits; the 129th throws.
  if (m_numberLength == sizeof m_number) throw InvalidJSON("InvalidJSON: a number's text is longer than 128 bytes");
  m_number[m_numberLength++] = byte;
}

// The spelling picks the event: a point or an exponent makes a floating-point value, so "1e2"
// arrives as the double 100 and "100" as an integer.
void JSONParser::SendNumber() {
  ConstData const text(m_number, m_numberLength);
  auto const* letter = static_cast<unsigned char const*>(std::memchr(m_number, 'e', m_numberLength));
  if (letter == nullptr) letter = static_cast<unsigned char const*>(std::memchr(m_number, 'E', m_numberLength));
  if (letter != nullptr || std::memchr(m_number, '.', m_numberLength) != nullptr) {
    // The nearest double, so that a number written as the shortest text that reads back equal
    // comes back as the same value.
    char const* const begin = reinterpret_cast<char const*>(m_number);
    double value = 0;
    // std::from_chars ignores the locale, so the decimal mark is a point everywhere.
    auto const [end, error] = std::from_chars(begin, begin + m_numberLength, value);
    if (error == std::errc::result_out_of_range) {
      // Beyond the doubles or closer to zero than the smallest. Within 128 bytes the digits alone
      // cannot reach either, so the exponent's sign tells which: a tiny number is the zero nearest
      // to it, and a huge one cannot be held.
      static_assert(sizeof m_number < 300);
      bool const tiny = letter != nullptr && letter + 1 < m_number + m_numberLength && letter[1] == '-';
      // "1e999" throws here, while "-1e-400" goes on and becomes -0.0.
      if (!tiny) throw InvalidJSON("InvalidJSON: a number is beyond the range of double precision");
      value = m_number[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc() || end != begin + m_numberLength) {
      throw InvalidJSON();
    }
    m_receiver->ReceiveFloatingPoint(value);
    return;
  }
  // The signed range is tried first, so a number that fits both types is always sent as signed.
  // 9223372036854775808 is one too large for it and goes out as unsigned; 18446744073709551616
  // fits neither and throws.
  long long value = 0;
  if (TryReadAsciiDecimalNumeral(text, value) == ReadNumeralResult::Read) {
    m_receiver->ReceiveInteger(value);
    return;
  }
  unsigned long long unsignedValue = 0;
  if (m_number[0] != '-' && TryReadAsciiDecimalNumeral(text, unsignedValue) == ReadNumeralResult::Read) {
    m_receiver->ReceiveUnsignedInteger(unsignedValue);
    return;
  }
  throw InvalidJSON();
}

// Encodes the finished escape as UTF-8 and returns to the string's body. An m_unitIndex of 1 means
// a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, sent as F0 9F 98
// 80.
void JSONParser::SendUnicode() {
  char32_t c = m_units[0];
  if (m_unitIndex == 1)
    c = 0x10000 + ((char32_t(m_units[0]) - 0xD800) << 10) + (char32_t(m_units[1]) - 0xDC00);
  unsigned char bytes[4];
  unsigned n = 0;
  // The limits are the largest values that 7, 11 and 16 payload bits can hold. 0xE9 takes two
  // bytes, C3 A9, and 0x20AC takes three, E2 82 AC. A lone surrogate cannot reach the three-byte
  // case, as ParseUnicode has refused it.
  if (c < 0x80) {
    bytes[n++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  m_receiver->Receive(UStringRef<UTF8>(bytes, bytes + n));
  m_state = State::ParseStringBody;
}

// Needs p < end, because it reads a byte at once. Returning `p` unmoved passes that byte on to the
// state just set.
unsigned char const* JSONParser::Step(unsigned char const* p, unsigned char const* end) {
  unsigned char const b = *p;
  switch (m_state) {
    case State::IgnoreByteOrderMark: {
      while (p < end && m_byteOrderMarkCount < 3) m_byteOrderMark[m_byteOrderMarkCount++] = *p++;
      if (m_byteOrderMarkCount == 3) {
        // Set before the replay below, which enters Step again through Receive and must find the
        // parser ready for ordinary text.
        m_state = State::IgnoreWhitespace;
        static unsigned char const kMark[3] = {0xEF, 0xBB, 0xBF};
        // The three bytes were not a mark but the start of the text, for instance the whole of
        // "[1]", so they are parsed now, before the rest of the chunk.
        if (std::memcmp(m_byteOrderMark, kMark, 3) != 0)
          Receive(ConstArrayOf<unsigned char>(m_byteOrderMark, 3));
      }
      return p;
    }
    case State::IgnoreWhitespace:
      while (p < end && IsWhitespace(*p)) ++p;
      // The first other byte is left in place for the state popped here. If the chunk ends in
      // whitespace, nothing is popped and the next chunk goes on skipping.
      if (p < end) Pop();
      return p;
    case State::ParseValue:
      switch (b) {
        case '"':
          m_receiver->BeginString();
          m_key = false;
          m_state = State::ParseStringBody;
          return p + 1;
        case '[':
          Open();
          m_receiver->BeginArray();
          // ParseArray comes next, not ParseValue, so that "[]" can close without a value. Objects
          // do the same with ParseObject.
          Push(State::ParseArray);
          m_state = State::IgnoreWhitespace;
          return p + 1;
        case '{':
          Open();
          m_receiver->BeginObject();
          Push(State::ParseObject);
          m_state = State::IgnoreWhitespace;
          return p + 1;
        case 't':
        case 'f':
        case 'n':
          m_literal = b == 't' ? kTrue : b == 'f' ? kFalse : kNull;
          m_literalPosition = 0;
          m_state = State::ParseLiteral;
          // The first letter is not consumed, because ParseLiteral matches the word from its
          // beginning.
          return p;
        default:
          if (b != '-' && !IsDigit(b)) throw InvalidJSON();
          m_numberLength = 0;
          m_numberPart = NumberPart::Integer;
          m_state = State::ParseNumber;
          return p;
      }
    // Both states accept the closing brace, but ContinueObject, which follows a complete pair,
    // otherwise demands a comma. After the comma a key is required, so {"a":1,} is refused.
    case State::ParseObject:
    case State::ContinueObject:
      if (b == '}') {
        Close();
        m_receiver->EndObject();
        m_state = State::IgnoreWhitespace;
        return p + 1;
      }
      if (m_state == State::ContinueObject) {
        if (b != ',') throw InvalidJSON();
        ++p;
      }
      // Pushed in reverse, since the last one pushed runs first: key, colon, value, and then
      // ContinueObject for the comma or brace. Each step ends in IgnoreWhitespace, which pops the
      // next.
      Push(State::ContinueObject);
      Push(State::ParseValue);
      Push(State::ParseColon);
      Push(State::ParseString);
      m_receiver->BeginKey();
      // Stays set until the key's closing quotation mark. ParseString must leave it alone, as it
      // is what makes ParseStringBody send EndKey and not EndString.
      m_key = true;
      m_state = State::IgnoreWhitespace;
      return p;
    case State::ParseString:
      if (b != '"') throw InvalidJSON();
      m_state = State::ParseStringBody;
      return p + 1;
    case State::ParseColon:
      if (b != ':') throw InvalidJSON();
      m_state = State::IgnoreWhitespace;
      return p + 1;
    case State::ParseArray:
    case State::ContinueArray:
      if (b == ']') {
        Close();
        m_receiver->EndArray();
        m_state = State::IgnoreWhitespace;
        return p + 1;
      }
      if (m_state == State::ContinueArray) {
        if (b != ',') throw InvalidJSON();
        ++p;
      }
      // After a comma the next state is ParseValue, which does not take a bracket, so "[1,]" is
      // refused.
      Push(State::ContinueArray);
      Push(State::ParseValue);
      m_state = State::IgnoreWhitespace;
      return p;
    case State::ParseStringBody: {
      // Sends the longest run without a quotation mark or backslash as one piece. A chunk ending
      // inside the string leaves the state as it is, and the next chunk adds another piece.
      unsigned char const* q = p;
      while (q < end && *q != '"' && *q != '\\') ++q;
      if (q > p) m_receiver->Receive(UStringRef<UTF8>(p, q));
      if (q == end) return q;
      if (*q == '\\') {
        m_state = State::ParseEscape;
      } else {
        if (m_key) {
          m_receiver->EndKey();
        } else {
          m_receiver->EndString();
        }
        m_state = State::IgnoreWhitespace;
      }
      return q + 1;
    }
    case State::ParseEscape: {
      unsigned char c;
      switch (b) {
        case '"':
          c = '"';
          break;
        case '/':
          c = '/';
          break;
        case '\\':
          c = '\\';
          break;
        case 'b':
          c = 0x08;
          break;
        case 'f':
          c = 0x0C;
          break;
        case 'n':
          c = 0x0A;
          break;
        case 'r':
          c = 0x0D;
          break;
        case 't':
          c = 0x09;
          break;
        case 'u':
          // Must start at zero, because the digits are added to what the unit already holds.
          m_units[0] = m_units[1] = 0;
          m_unitIndex = 0;
          m_hexDigits = 0;
          m_state = State::ParseUnicode;
          return p + 1;
        default:
          throw InvalidJSON();
      }
      m_receiver->Receive(UStringRef<UTF8>(&c, &c + 1));
      m_state = State::ParseStringBody;
      return p + 1;
    }
    case State::ParseUnicode: {
      int const v = HexValue(b);
      if (v < 0) throw InvalidJSON();
      // Each digit moves the earlier ones up by four bits: "00e9" gives 0, 0, 14 and then 233.
      m_units[m_unitIndex] = static_cast<std::uint16_t>(m_units[m_unitIndex] * 16 + v);
      if (++m_hexDigits < 4) return p + 1;
      std::uint16_t const unit = m_units[m_unitIndex];
      // A high surrogate is half a character. Nothing is sent yet; the parser first demands a
      // backslash and "u", then four more digits for the second unit.
      if (m_unitIndex == 0 && unit >= 0xD800 && unit <= 0xDBFF) {
        m_unitIndex = 1;
        m_hexDigits = 0;
        m_literal = kLowSurrogateIntroducer;
        m_literalPosition = 0;
        m_state = State::ParseLowSurrogate;
        return p + 1;
      }
      // A low surrogate cannot come first, and a high one can be followed by nothing but a low
      // one.
      if (m_unitIndex == 0 && unit >= 0xDC00 && unit <= 0xDFFF) throw InvalidJSON();
      if (m_unitIndex == 1 && (unit < 0xDC00 || unit > 0xDFFF)) throw InvalidJSON();
      SendUnicode();
      return p + 1;
    }
    // One matcher serves the words and the introducer of a second surrogate. m_literalPosition
    // survives between chunks, so "tr" and "ue" may arrive apart.
    case State::ParseLowSurrogate:
    case State::ParseLiteral:
      if (b != static_cast<unsigned char>(m_literal[m_literalPosition])) throw InvalidJSON();
      if (m_literal[++m_literalPosition] != '\0') return p + 1;
      if (m_literal == kLowSurrogateIntroducer) {
        m_state = State::ParseUnicode;
      } else {
        if (m_literal == kNull) {
          m_receiver->ReceiveNull();
        } else {
          m_receiver->ReceiveBool(m_literal == kTrue);
        }
        m_state = State::IgnoreWhitespace;
      }
      return p + 1;
    // Consumes an optional minus sign and nothing else; any other byte is passed on to
    // StartNumber.
    case State::ParseNumber:
      m_state = State::StartNumber;
      if (b != '-') return p;
      AppendNumber(b);
      return p + 1;
    case State::StartNumber:
      if (b == '0') {
        AppendNumber(b);
        // Skips the digit states, so nothing but a point or an exponent can extend a leading zero.
        // In "012" the 0 is sent as a whole number, and the 1 then fails as unexpected text.
        m_state = State::ParseFraction;
        return p + 1;
      }
      if (!IsDigit(b)) throw InvalidJSON();
      m_numberPart = NumberPart::Integer;
      m_state = State::ParseDigits;
      return p;
    case State::ParseDigits:
      // Requires at least one digit at the start of each part, which refuses "-", "1." and "1e+".
      if (!IsDigit(b)) throw InvalidJSON();
      AppendNumber(b);
      m_state = State::MaybeParseDigits;
      return p + 1;
    case State::MaybeParseDigits:
      while (p < end && IsDigit(*p)) AppendNumber(*p++);
      if (p == end) return p;
      // The part just read decides what may follow: a point or exponent after the integer, an
      // exponent after the fraction, and nothing after the exponent.
      if (m_numberPart == NumberPart::Integer) {
        m_state = State::ParseFraction;
      } else if (m_numberPart == NumberPart::Fraction) {
        m_state = State::ParseExponent;
      } else {
        SendNumber();
        m_state = State::IgnoreWhitespace;
      }
      return p;
    case State::ParseFraction:
      if (b == '.') {
        AppendNumber(b);
        m_numberPart = NumberPart::Fraction;
        m_state = State::ParseDigits;
        return p + 1;
      }
      // An exponent may follow the integer part directly ("1e5"), as JSON allows.
      [[fallthrough]];
    case State::ParseExponent:
      if (b == 'e' || b == 'E') {
        AppendNumber(b);
        m_state = State::ParseExponentSign;
        return p + 1;
      }
      // The byte that ended the number is not part of it. In "[1,2]" the comma is left for
      // ContinueArray to read.
      SendNumber();
      m_state = State::IgnoreWhitespace;
      return p;
    case State::ParseExponentSign:
      m_numberPart = NumberPart::Exponent;
      m_state = State::ParseDigits;
      if (b == '+' || b == '-') {
        AppendNumber(b);
        return p + 1;
      }
      // Without a sign the byte must be a digit, and it is left for ParseDigits to store.
      if (!IsDigit(b)) throw InvalidJSON();
      return p;
  }
  throw InvalidJSON();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Pairs an open object may gather before they are first rid of duplicates.
constexpr std::size_t kCompactAt = 1024;

}  // namespace

// Each node is made with its count in one allocation: a document is mostly small nodes, and
// making their memory is most of the cost of building the tree.
void JSONValueMaker::BeginObject() {
  m_values.push_back(MakeSharing<JSONObject>());
  // Remembers the object's place on the value stack and the point where its pairs begin. Both are
  // indices because the vectors may reallocate while the object is open.
  m_open.push_back(OpenObject{m_values.size() - 1, m_pairs.size(), 0});
}
// An array gets no entry in m_open, as its values go straight into the node.
void JSONValueMaker::BeginArray() { m_values.push_back(MakeSharing<JSONArray>()); }
void JSONValueMaker::EndObject() { Finish(); }
void JSONValueMaker::EndArray() { Finish(); }
// The key waits on its own stack until its value is complete. With {"a":{"b":1}}, "a" stays below
// "b" until the inner object ends.
void JSONValueMaker::EndKey() { m_keys.emplace_back(UTF8Ref(m_text)); }
void JSONValueMaker::EndString() { Add(MakeSharing<JSONString>(UTF8Ref(m_text))); }
void JSONValueMaker::ReceiveInteger(long long value) { Add(MakeSharing<JSONInteger>(value)); }
void JSONValueMaker::ReceiveUnsignedInteger(unsigned long long value) {
  Add(MakeSharing<JSONUnsignedInteger>(value));
}
void JSONValueMaker::ReceiveFloatingPoint(long double value) { Add(MakeSharing<JSONFloat>(value)); }
// Nodes never change once built, so every document shares one node for each of these: a
// document full of flags would otherwise make and free a node and its count for each.
void JSONValueMaker::ReceiveBool(bool value) {
  static SharingPtr<JSONValue> const* const nodes = new SharingPtr<JSONValue> const[2]{
      SharingPtr<JSONValue>(new JSONBool(false)), SharingPtr<JSONValue>(new JSONBool(true))};
  Add(nodes[value ? 1 : 0]);
}
void JSONValueMaker::ReceiveNull() {
  static SharingPtr<JSONValue> const* const node = new SharingPtr<JSONValue> const(new JSONNull());
  Add(*node);
}

// Closes the container on top and hands it to its parent. It must leave the value stack before Add
// runs, or Add would take it for its own parent.
void JSONValueMaker::Finish() {
  // False for an array even when it lies within an open object. In {"a":[1]} the object is at
  // index 0 and the array at 1, so 0 + 1 differs from the stack's size of 2.
  if (TopIsOpenObject()) {
    std::size_t const first = m_open.back().pairs;
    static_cast<JSONObject&>(*m_values.back())
        .TakePairs(m_pairs.data() + first, m_pairs.data() + m_pairs.size());
    // The pairs of the enclosing objects lie below `first` and stay. The node must take its own
    // before this, since resizing destroys them.
    m_pairs.resize(first);
    m_open.pop_back();
  }
  SharingPtr<JSONValue> done = std::move(m_values.back());
  m_values.pop_back();
  Add(std::move(done));
}

void JSONValueMaker::Add(SharingPtr<JSONValue> value) {
  if (m_values.empty()) {
    // With no container open, the value is the root and stays on the stack for Result.
    m_values.push_back(std::move(value));
    return;
  }
  JSONValue& top = *m_values.back();
  if (top.IsObject()) {
    if (m_keys.empty()) throw NoJSONValue();
    if (TopIsOpenObject()) {
      m_pairs.emplace_back(std::move(m_keys.back()), std::move(value));
      OpenObject& open = m_open.back();
      std::size_t const pending = m_pairs.size() - open.pairs;
      // The second test spaces the sorts out: if 600 pairs remain after the first at 1024, the
      // next waits for 1200. An object whose keys are all different is thus not sorted again for
      // every new pair.
      if (pending >= kCompactAt && pending >= 2 * open.sorted) Compact(open);
    } else {
      // Only an object answers IsObject, and its own AddPair takes the key as it is kept.
      static_cast<JSONObject&>(top).AddPair(std::move(m_keys.back()), std::move(value));
    }
    m_keys.pop_back();
    return;
  }
  top.AddValue(std::move(value));
}

// A key repeated over and over would otherwise hold a pair each until its object ends, where a
// tree keeps one: so the pairs of a large open object are sorted and rid of duplicates whenever
// they have doubled since the last time. The sort is stable and later pairs come after the
// sorted ones, so the last value of a key still wins.
void JSONValueMaker::Compact(OpenObject& open) {
  // The object is the innermost open one, so its pairs run to the end of m_pairs and no other
  // object's are sorted with them.
  auto const first = m_pairs.begin() + std::ptrdiff_t(open.pairs);
  JSONKeyLess const less;
  std::stable_sort(first, m_pairs.end(), [&](JSONObject::Pair const& a, JSONObject::Pair const& b) {
    return less(a.first, b.first);
  });
  auto kept = first;
  for (auto i = first; i != m_pairs.end(); ++i) {
    // In sorted order, "not less" means equal, so the later value replaces the earlier one. The
    // pairs a=1, b=2, a=3 sort to a=1, a=3, b=2 and leave a=3, b=2.
    if (kept != first && !less(kept[-1].first, i->first)) {
      kept[-1].second = std::move(i->second);
    } else {
      // Until the first duplicate, both iterators point at the same pair, which must not be moved
      // onto itself.
      if (kept != i) *kept = std::move(*i);
      ++kept;
    }
  }
  m_pairs.erase(kept, m_pairs.end());
  open.sorted = m_pairs.size() - open.pairs;
}

// An object still open holds no pairs yet: the answer is one made of the pairs read so far.
SharingPtr<JSONValue> JSONValueMaker::Result() const {
  if (m_values.empty()) throw NoJSONValue();
  if (!TopIsOpenObject()) return m_values.back();
  // Copied, not moved, so that the object can go on collecting pairs after this call.
  std::vector<JSONObject::Pair> pairs(m_pairs.begin() + std::ptrdiff_t(m_open.back().pairs), m_pairs.end());
  auto object = MakeSharing<JSONObject>();
  object->TakePairs(pairs.data(), pairs.data() + pairs.size());
  return object;
}

SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader) {
  JSONParser parser;
  JSONValueMaker maker;
  TextEncodingDataLabeller<UTF8> labeller(parser(maker));
  ReadReader(reader, labeller);
  // Reached only if the whole document was parsed; an exception before this frees the partial tree
  // together with the maker.
  return maker.Result();
}

SharingPtr<JSONValue> ParseJSONToTree(FileLocation const& location) {
  FileReadingPath path(location);
  FileReader reader(path, 0);
  return ParseJSONToTree(reader);
}

// The text is already in memory: the parser reads it in place, in one piece.
SharingPtr<JSONValue> ParseJSONToTree(UStringRef<UTF8> const& text) {
  JSONParser parser;
  JSONValueMaker maker;
  parser(maker).Start(UTF8());
  parser.Receive(ConstArrayOf<unsigned char>(text.begin(), text.end()));
  // Needed even though the text came in one piece: it delivers a top-level number such as "42" and
  // refuses cut-off text such as "[1".
  parser.ReceiveEnd();
  return maker.Result();
}
