/*
 * Turns value trees, parser events and single calls into compact JSON text, with one flag,
 * m_separator, deciding where commas go. Scalars, keys and blocks go through StartElement,
 * StartBlock or EndBlock, which keep that flag, and then reach the output through Put. String
 * escaping rests on one table, read by a loop that feeds a receiver and by another that fills
 * memory directly. JSONSerialize recurses through a tree by way of TreeWriter, while RecodeJSON
 * streams parser events into a writer without building a tree.
 */
#include "Formats/JSON/JSONWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Files/DataReader.h"
#include "Strings/Transcoder.h"

namespace {

UStringRef<UTF8> Text(char const* text) { return UTF8Ref(text); }

// The result is a view into the numeral, so a temporary numeral must be used up within the same
// full expression, as the Put calls below do.
template <std::size_t N>
UStringRef<UTF8> MakeUTF8Text(ConstDataOfCapacity<N> const& numeral) {
  return UStringRef<UTF8>(numeral.begin(), numeral.end());
}

// For each byte, 0 when it goes out as it is, else the letter after the backslash ('u' for the
// six-byte form).
constexpr std::array<unsigned char, 256> MakeEscapes() {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 0x20; ++b) table[b] = 'u';
  table[0x08] = 'b';
  table[0x09] = 't';
  table[0x0A] = 'n';
  table[0x0C] = 'f';
  table[0x0D] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\''] = 'u';
  table['/'] = 'u';
  table[0x7F] = 'u';
  return table;
}
constexpr std::array<unsigned char, 256> kEscapes = MakeEscapes();

// The escape of b into `to`; returns its length.
unsigned Escape(unsigned char b, unsigned char* to) {
  static char const kHex[] = "0123456789abcdef";
  unsigned char const letter = kEscapes[b];
  to[0] = '\\';
  to[1] = letter;
  if (letter != 'u') return 2;
  to[2] = '0';
  to[3] = '0';
  to[4] = static_cast<unsigned char>(kHex[b >> 4]);
  to[5] = static_cast<unsigned char>(kHex[b & 0x0F]);
  return 6;
}

// Sends each unescaped run as one piece and each escape as another: a"b arrives as a, \" and b. An
// empty text causes no call to the target.
void WriteEscaped(unsigned char const* p, unsigned char const* end, UTextReceiver<UTF8>& target) {
  while (p < end) {
    unsigned char const* run = p;
    while (p < end && kEscapes[*p] == 0) ++p;
    if (p > run) target.Receive(ConstArrayOf<unsigned char>(run, p));
    if (p == end) return;
    unsigned char escaped[6];
    unsigned const length = Escape(*p++, escaped);
    target.Receive(ConstArrayOf<unsigned char>(escaped, length));
  }
}

// The escaped text into `to`, which has room for six bytes per byte; returns the end.
unsigned char* EscapeInto(unsigned char const* p, unsigned char const* end, unsigned char* to) {
  while (p < end) {
    unsigned char const* run = p;
    while (p < end && kEscapes[*p] == 0) ++p;
    std::memcpy(to, run, std::size_t(p - run));
    to += p - run;
    if (p == end) break;
    to += Escape(*p++, to);
  }
  return to;
}

// Each container visit calls JSONSerialize for its children, which makes a new visitor on the same
// writer, so the call depth grows with the nesting of the tree.
class TreeWriter : public JSONVisitor {
 public:
  explicit TreeWriter(JSONWriter& writer) : m_writer(writer) {}
  void Visit(JSONString const& value) override { m_writer.WriteString(value.Text()); }
  void Visit(JSONInteger const& value) override { m_writer.WriteInteger(value.Value()); }
  void Visit(JSONUnsignedInteger const& value) override { m_writer.WriteUnsignedInteger(value.Value()); }
  void Visit(JSONFloat const& value) override { m_writer.WriteFloatingPoint(value.Value(), 0.001L); }
  void Visit(JSONBool const& value) override { m_writer.WriteBool(value.Value()); }
  void Visit(JSONNull const&) override { m_writer.WriteNull(); }
  void Visit(JSONArray const& value) override {
    m_writer.BeginArray();
    for (auto const& element : value.Elements()) JSONSerialize(m_writer, element);
    m_writer.EndArray();
  }
  void Visit(JSONObject const& value) override {
    m_writer.BeginObject();
    for (auto const& [key, member] : value.GetPairs()) {
      m_writer.AddKey(key);
      JSONSerialize(m_writer, member);
    }
    m_writer.EndObject();
  }

 private:
  JSONWriter& m_writer;
};

}  // namespace

// Nothing is carried over between calls, since each byte is escaped by itself. A target must have
// been set before the first call.
void JSONEscaper::Receive(ConstArrayOf<unsigned char> units) {
  WriteEscaped(units.begin(), units.end(), *m_target);
}

void WriteJSONString(UStringRef<UTF8> const& text, UTextReceiver<UTF8>& receiver) {
  WriteEscaped(text.begin(), text.end(), receiver);
}

// WriteJSONString sends only content, so the start and end that frame the builder's text are sent
// here.
AutoUString<UTF8> EscapeJSON(UStringRef<UTF8> const& text) {
  UStringBuilder<UTF8> builder(text.size());
  builder.Start(UTF8());
  WriteJSONString(text, builder);
  builder.ReceiveEnd();
  return builder.Release();
}

AutoUString<UTF8> EscapeJavascriptString(UStringRef<UTF8> const& text) { return EscapeJSON(text); }

void JSONWriter::BeginDocument() { m_receiver->Start(UTF8()); }
void JSONWriter::EndDocument() { m_receiver->ReceiveEnd(); }
void JSONWriter::BeginObject() { StartBlock(Text("{")); }
void JSONWriter::EndObject() { EndBlock(Text("}")); }
void JSONWriter::BeginArray() { StartBlock(Text("[")); }
void JSONWriter::EndArray() { EndBlock(Text("]")); }

// The flag is true once something at the current level has been written. For [1,[2]], the bracket
// clears it, 1 goes out bare and sets it, and the inner bracket therefore gets a comma and clears
// it again for 2.
void JSONWriter::StartElement() {
  if (m_separator) Put(Text(","));
  m_separator = true;
}

void JSONWriter::StartBlock(UStringRef<UTF8> const& opening) {
  if (m_separator) Put(Text(","));
  Put(opening);
  m_separator = false;
}

void JSONWriter::EndBlock(UStringRef<UTF8> const& closing) {
  // The closed block is itself an element of the level around it, so what follows needs a comma,
  // even after an empty block.
  m_separator = true;
  Put(closing);
}

void JSONWriter::AddKey(UStringRef<UTF8> const& key) {
  StartElement();
  WriteStringLiteral(key);
  Put(Text(":"));
  // The value after the colon must not get a comma; writing that value sets the flag again for the
  // next key.
  m_separator = false;
}

void JSONWriter::WriteString(UStringRef<UTF8> const& text) {
  StartElement();
  WriteStringLiteral(text);
}

void JSONWriter::WriteStringLiteral(UStringRef<UTF8> const& text) {
  if (m_builder != nullptr) {
    // With room for the longest escape of every byte, the whole literal goes straight into the
    // builder's storage.
    UStringBody<UTF8>& body = m_builder->Body();
    std::uint64_t const room = body.CapacityInUnits() - body.SizeInUnits();
    // The division comes first so that a huge size cannot wrap the multiplication. For 10 bytes
    // the worst case is 62, yet a room of 62 fails because 62 / 6 is 10; from 66 on the direct
    // path is taken.
    if (text.size() < room / 6 && room >= 2 + 6 * text.size()) {
      unsigned char* to = body.end();
      *to++ = '"';
      to = EscapeInto(text.begin(), text.end(), to);
      *to++ = '"';
      // The bytes count as part of the body only once its end is moved here.
      body.SetEnd(to);
      return;
    }
  }
  Put(Text("\""));
  WriteJSONString(text, *m_receiver);
  Put(Text("\""));
}

// Counts as one element whatever it holds, so even an empty text takes a comma and makes the next
// element take one.
void JSONWriter::WriteRawString(UStringRef<UTF8> const& text) {
  StartElement();
  Put(text);
}

void JSONWriter::WriteInteger(long long value) {
  StartElement();
  Put(MakeUTF8Text(MakeAsciiSignedDecimalNumeral64(value)));
}

void JSONWriter::WriteUnsignedInteger(unsigned long long value) {
  StartElement();
  Put(MakeUTF8Text(MakeAsciiDecimalNumeral64(value)));
}

void JSONWriter::WriteIntegerOrNull(NullOr<unsigned int> const& value) {
  StartElement();
  Put(value.IsNull() ? Text("null") : MakeUTF8Text(MakeAsciiDecimalNumeral(*value)));
}

void JSONWriter::WriteNull() {
  StartElement();
  Put(Text("null"));
}

void JSONWriter::WriteBool(bool value) {
  StartElement();
  Put(Text(value ? "true" : "false"));
}

// The shortest text that reads back as the same double, so that a document passed through
// keeps its numbers exactly: plain decimals from 1e-15 up to 1e15, the range in which the
// fifteen-digit text is plain, and outside it a mantissa with a point and a signed exponent
// without leading zeros. Zero is written 0; the values JSON has no words for, null.
void JSONWriter::WriteFloatingPoint(long double value) {
  double const x = static_cast<double>(value);
  if (!std::isfinite(x)) {
    WriteNull();
    return;
  }
  StartElement();
  double const magnitude = std::fabs(x);
  // Negative zero compares equal to 0 as well, so it loses its sign here.
  if (magnitude == 0) {
    Put(Text("0"));
    return;
  }
  char text[64];
  if (magnitude >= 1e-15 && magnitude < 1e15) {
    // The buffer is ample: the longest case, a negative number near 1e-15, takes a sign, "0.", 14
    // zeros and up to 17 digits, 34 characters.
    char const* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed).ptr;
    Put(UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(text), reinterpret_cast<unsigned char const*>(end)));
    return;
  }
  char* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  char* const letter = static_cast<char*>(std::memchr(text, 'e', std::size_t(end - text)));
  auto const bytes = [](char const* begin, char const* finish) {
    return UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(begin), reinterpret_cast<unsigned char const*>(finish));
  };
  Put(bytes(text, letter));
  // The shortest form of 1e15 is 1e+15, with no point, so it goes out as 1.0e+15.
  if (std::memchr(text, '.', std::size_t(letter - text)) == nullptr) Put(Text(".0"));
  // Skips the letter and the sign, which to_chars always writes, and keeps at least one digit.
  char const* digits = letter + 2;
  while (digits + 1 < end && *digits == '0') ++digits;
  Put(bytes(letter, letter + 2));
  Put(bytes(digits, end));
}

void JSONWriter::WriteFloatingPoint(long double value, long double tolerance) {
  WriteNumber(static_cast<double>(value), static_cast<double>(tolerance));
}

// JSON has no words for the non-finite values, so they are written as null, and a magnitude the
// standard notation cannot hold (from 1e15 up) in scientific notation: either way the output
// stays JSON that reads back.
void JSONWriter::WriteNumber(double value, double tolerance) {
  if (!std::isfinite(value)) {
    WriteNull();
    return;
  }
  FloatingPointText text;
  // The text is complete before anything is put out, so falling back to the other notation leaves
  // no partial output, and the separator is written just once, by the overload called at the end.
  try {
    text = MakeAsciiFloatingPoint(value, tolerance);
  } catch (TooLargeForStandardNotation const&) {
    text = ScientificNotation(value, tolerance);
  }
  WriteFloatingPoint(text);
}

void JSONWriter::WriteFloatingPoint(FloatingPointText const& text) {
  StartElement();
  auto const* begin = reinterpret_cast<unsigned char const*>(text.begin());
  auto const* end = reinterpret_cast<unsigned char const*>(text.end());
  auto const* point = static_cast<unsigned char const*>(std::memchr(begin, '.', end - begin));
  if (point == nullptr) {
    Put(UStringRef<UTF8>(begin, end));
    return;
  }
  if (point > begin) Put(UStringRef<UTF8>(begin, point));
  // Testing for a point at the very start first keeps point[-1] inside the text. With "-.5" the
  // minus is already out, so 0 and then .5 give -0.5; "12.5" needs no zero.
  if (point == begin || point[-1] < '0' || point[-1] > '9') Put(Text("0"));
  Put(UStringRef<UTF8>(point, end));
}

// The separator and opening mark are out before the caller sends anything, so no other write may
// come between this call and EndString.
UTextReceiver<UTF8>& JSONWriter::StartString() {
  StartElement();
  Put(Text("\""));
  return m_escaper(m_appender);
}

void JSONWriter::EndString() { Put(Text("\"")); }

AutoUString<UTF8> RecodeJSON(UStringRef<UTF8> const& text) {
  UStringBuilder<UTF8> builder(text.size());
  JSONWriter writer(builder);
  // Parsed floats take the shortest exact form through this adapter, unlike those of
  // JSONSerialize, which are rounded.
  JSONReceiverWriter events(writer);
  JSONParser parser;
  TextEncodingDataLabeller<UTF8> labeller(parser(events));
  ConstDataReader reader{ConstData(text)};
  ReadReader(reader, labeller);
  return builder.Release();
}

// Sends no BeginDocument or EndDocument; that is left to the caller. An empty pointer throws, and
// one deep in a tree does so after the text before it has been written.
void JSONSerialize(JSONWriter& writer, SharingPtr<JSONValue> const& value) {
  if (!value) ThrowUnknownJSONType();
  TreeWriter visitor(writer);
  value->Accept(visitor);
}
