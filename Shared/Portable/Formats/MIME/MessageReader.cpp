/*
 * Turns the lines of a message into header field and body events, and builds the same field events
 * from values already at hand. MessageMaker passes its input to m_current, which is its own
 * HeaderMaker until the first empty line and then the receiver the target returned from StartBody.
 * HeaderMaker is a state machine whose m_state handles the next bytes and whose m_value receives
 * the open field's text. Start has to come first for each message, as it resets both machines. The
 * PutEntireField overloads only adapt their argument types and end in PutField.
 */
#include "Formats/MIME/MessageReader.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Strings/LocalEncoding.h"

MessageReceiver::~MessageReceiver() = default;

MessageReceiver& MessageReceiver::Ignore() {
  // One instance serves all callers. It keeps no state, so several makers can share it as their
  // default target.
  static IgnoreMessageReceiver ignore;
  return ignore;
}

void IgnoreMessageReceiver::Start(unsigned long long) {}
DataReceiver& IgnoreMessageReceiver::StartField(unsigned long long, ConstData) {
  return DataReceiver::Ignore();
}
void IgnoreMessageReceiver::EndField(unsigned long long) {}
LineReceiver& IgnoreMessageReceiver::StartBody(unsigned long long) { return LineReceiver::Ignore(); }
void IgnoreMessageReceiver::ReceiveEnd(unsigned long long) {}

// ---------------------------------------------------------------------------------------------

HeaderMaker::HeaderMaker() : HeaderMaker(MessageReceiver::Ignore()) {}

HeaderMaker::HeaderMaker(MessageReceiver& target)
    : m_target(&target), m_linearWhiteSpace(Ascii::LinearWhiteSpace()), m_value(&DataReceiver::Ignore()) {}

LineReceiver& HeaderMaker::operator()(MessageReceiver& target) {
  m_target = &target;
  return *this;
}

// A field left open by an unfinished message is dropped here without ReceiveEnd or EndField; only
// ReceiveEnd closes it properly.
void HeaderMaker::Start(unsigned long long position) {
  m_nameLength = 0;
  m_value = &DataReceiver::Ignore();
  m_state = &HeaderMaker::StartHeaderLine;
  m_fieldOpen = false;
  m_lineStartPosition = position;
  m_lineBreakPosition = position;
}

void HeaderMaker::Receive(ConstData text) {
  // A state may return without consuming anything, but then it has switched to another state that
  // looks at the same byte again. StartHeaderLine and EatWhiteSpace depend on this, and the loop
  // ends because the states they switch to do consume input.
  ConstBuffer input(text);
  while (!input.AtEnd()) (this->*m_state)(input);
}

// The field is not closed yet: only the first byte of the next line tells whether the value goes
// on. Both ends of the break are kept until then, the start for EndField and the end for a
// following StartField.
void HeaderMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  m_lineBreakPosition = lineBreak.Start();
  m_lineStartPosition = lineBreak.End();
  m_state = &HeaderMaker::StartHeaderLine;
}

void HeaderMaker::ReceiveEnd(unsigned long long position) {
  m_value->ReceiveEnd();
  m_value = &DataReceiver::Ignore();
  // With "A: b" at 0 to 3 and its break at 4 to 6, an end at 6 is the start of a line, so the
  // field ends at 4. If the stream stops at 4 without a break, the line start is still 0 and the
  // field ends at 4 as well.
  if (m_fieldOpen) {
    m_fieldOpen = false;
    // A header closed by a line break ends its last field before that break.
    m_target->EndField(position == m_lineStartPosition ? m_lineBreakPosition : position);
  }
}

// The first byte of a line decides: white space continues the field above, anything else closes it
// and begins a name. The byte is not consumed in either case.
void HeaderMaker::StartHeaderLine(ConstBuffer& input) {
  if (m_linearWhiteSpace.Contains(*input.Cursor())) {
    // The break and all the white space after it reach the value as one space, so "a", a break and
    // "   b" give "a b". After a skipped or missing field m_value is the ignoring receiver, and
    // the continuation is lost with it.
    static constexpr unsigned char space[] = {' '};
    m_value->Receive(ConstData(space, 1));
    m_state = &HeaderMaker::EatWhiteSpace;
    return;
  }
  // The value's receiver is ended before the target hears EndField, the same order as in
  // ReceiveEnd.
  m_value->ReceiveEnd();
  m_value = &DataReceiver::Ignore();
  m_nameLength = 0;
  m_state = &HeaderMaker::HandleFieldName;
  if (m_fieldOpen) {
    m_fieldOpen = false;
    m_target->EndField(m_lineBreakPosition);
  }
}

namespace {

// Ascii::ToLowercase of eight bytes at once: a byte below 128 between 'A' and 'Z' gains 0x20.
// Each byte's low seven bits plus a constant stays below 256, so no sum carries into the next
// byte, and its top bit then tells whether the byte reached 'A', or passed 'Z'.
std::uint64_t LowercaseWord(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
  std::uint64_t const low = word & ~tops;
  // 'A' is 0x41 and 0x41 + 0x3F = 0x80, so the top bit is set from 'A' on. For the other sum 'Z'
  // gives 0x5A + 0x25 = 0x7F and the byte after it 0x80, so that top bit is set only past 'Z'.
  std::uint64_t const fromA = low + (0x80 - 'A') * ones;
  std::uint64_t const pastZ = low + (0x80 - 'Z' - 1) * ones;
  // ~word leaves out bytes of 128 and above, whose low bits may look like a letter: 0xC1 has the
  // low bits of 'A'. The remaining 0x80 marks shifted by 2 are 0x20, a bit that is clear in every
  // capital letter, so the OR adds it.
  return word | ((fromA & ~pastZ & ~word & tops) >> 2);
}

// Copies the bytes lower-cased; names are mostly a few words long.
void CopyLowercase(unsigned char* to, unsigned char const* from, std::size_t count) {
  // Nothing outside the count bytes is read or written, which lets HandleFieldName fill m_name to
  // its very end. With count 6 the half words start at 0 and 2.
  if (count < 8) {
    if (count >= 4) {
      // Two half words, the second ending at the last byte, as below; the zero bytes above each
      // half stay zero.
      for (std::size_t const at : {std::size_t(0), count - 4}) {
        std::uint32_t half;
        std::memcpy(&half, from + at, 4);
        half = static_cast<std::uint32_t>(LowercaseWord(half));
        std::memcpy(to + at, &half, 4);
      }
      return;
    }
    for (std::size_t i = 0; i < count; ++i) to[i] = Ascii::ToLowercase(from[i]);
    return;
  }
  // Whole words, the last one ending at the last byte: it may cover bytes already done, which
  // lower-casing again leaves as they are. The word that reaches the end is the last.
  for (std::size_t i = 0; i < count; i += 8) {
    // For count 13 the words start at 0 and 5, for count 16 at 0 and 8.
    std::size_t const at = std::min(i, count - 8);
    std::uint64_t word;
    std::memcpy(&word, from + at, 8);
    word = LowercaseWord(word);
    std::memcpy(to + at, &word, 8);
  }
}

}  // namespace

// Collects the name up to the colon, which may take several calls when the text arrives in pieces:
// "Sub" and "ject: x" give "subject". Blanks before the colon stay part of the name.
void HeaderMaker::HandleFieldName(ConstBuffer& input) {
  ConstData const rest = input.Remaining();
  auto const* const colonAt = static_cast<unsigned char const*>(std::memchr(rest.begin(), ':', rest.size()));
  std::uint64_t const colon = colonAt != nullptr ? std::uint64_t(colonAt - rest.begin()) : std::uint64_t(-1);
  std::size_t const partLength = colonAt != nullptr ? std::size_t(colon) : rest.size();
  // A name that fills the capacity is never reported, so the bytes beyond it are dropped.
  std::size_t const taken = std::min<std::size_t>(partLength, nameCapacity - m_nameLength);
  CopyLowercase(m_name + m_nameLength, rest.begin(), taken);
  m_nameLength += static_cast<unsigned>(taken);
  // No colon so far: the state stays, and the next piece continues the name. If the line breaks
  // first, StartHeaderLine resets the length and the line yields no field.
  if (colon == std::uint64_t(-1)) {
    input.Advance(rest.size());
    return;
  }
  input.Advance(colon + 1);
  // A name of 47 bytes is the longest reported. At 48 it may have been cut, so m_value keeps the
  // ignoring receiver set by StartHeaderLine, and the field's folded lines are ignored too.
  if (m_nameLength < nameCapacity) {
    m_value = &m_target->StartField(m_lineStartPosition, ConstData(m_name, m_nameLength));
    m_fieldOpen = true;
    m_value->Start();
  }
  // Reached for an overlong name and also when the target itself answered with the ignoring
  // receiver; in the latter case m_fieldOpen is set, so EndField still follows.
  if (m_value == &DataReceiver::Ignore()) {
    // A value nobody reads: the rest of the line would only be passed to the ignoring receiver.
    input.Advance(input.RemainingLength());
    m_state = &HeaderMaker::PassText;
    return;
  }
  m_state = &HeaderMaker::EatWhiteSpace;
}

void HeaderMaker::EatWhiteSpace(ConstBuffer& input) {
  while (!input.AtEnd() && m_linearWhiteSpace.Contains(*input.Cursor())) input.Advance(1);
  // If the piece ends within the white space the state is kept, so blanks at the start of the next
  // piece are skipped as well.
  if (!input.AtEnd()) m_state = &HeaderMaker::PassText;
}

// Stays the state until the line breaks, so later colons and blanks in the line are plain value
// text.
void HeaderMaker::PassText(ConstBuffer& input) {
  m_value->Receive(input.Remaining());
  input.Advance(input.RemainingLength());
}

// ---------------------------------------------------------------------------------------------

MessageMaker::MessageMaker() : MessageMaker(MessageReceiver::Ignore()) {}

MessageMaker::MessageMaker(MessageReceiver& target)
    : m_target(&target), m_header(target), m_current(&m_header) {}

// The header learns of the new target only in Start, so Start must follow before any lines are
// passed.
LineReceiver& MessageMaker::operator()(MessageReceiver& target) {
  m_target = &target;
  return *this;
}

void MessageMaker::Start(unsigned long long position) {
  m_current = &m_header(*m_target);
  m_atLineStart = true;
  m_inHeader = true;
  // The target's Start comes before any event the header can cause.
  m_target->Start(position);
  m_current->Start(position);
}

void MessageMaker::Receive(ConstData text) {
  // An empty piece is no text: it must not turn an empty line into a header line, or the result
  // would depend on how the source divides its lines.
  if (text.empty()) return;
  m_current->Receive(text);
  m_atLineStart = false;
}

void MessageMaker::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  // The first empty line ends the header and is itself passed to neither side. If it is the break
  // at 6 to 8, the header is ended at 6, which closes the last field, and only then does the body
  // start at 8. Later empty lines belong to the body and take the other branch.
  if (m_atLineStart && m_inHeader) {
    m_header.ReceiveEnd(lineBreak.Start());
    m_inHeader = false;
    m_current = &m_target->StartBody(lineBreak.End());
    m_current->Start(lineBreak.End());
  } else {
    m_current->ReceiveLineBreak(lineBreak);
  }
  m_atLineStart = true;
}

void MessageMaker::ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) {
  // In the header the line must not bypass this class, which has to notice the empty line. In the
  // body m_atLineStart no longer matters, so it need not be updated here.
  if (m_inHeader) {
    LineReceiver::ReceiveLine(text, lineBreak);
    return;
  }
  m_current->ReceiveLine(text, lineBreak);
}

// While the header lasts the answer is false even if all its fields are ignored, since the body is
// still to come.
bool MessageMaker::IgnoresRest() const { return !m_inHeader && m_current->IgnoresRest(); }

std::size_t MessageMaker::ReceiveLines(ConstData text, unsigned long long position) {
  // 0 means that nothing was taken, so header lines have to come by the other calls.
  return m_inHeader ? 0 : m_current->ReceiveLines(text, position);
}

void MessageMaker::ReceiveEnd(unsigned long long position) {
  m_current->ReceiveEnd(position);
  // No empty line was seen, so the target is given an empty body at the end position. It thus gets
  // StartBody before ReceiveEnd even for a message that is all header.
  if (m_inHeader) {
    m_inHeader = false;
    PutEmptyBody(*m_target, position);
  }
  // The body receiver came from the target and may not outlive the message, so the pointer to it
  // is dropped before the target's ReceiveEnd.
  m_current = &m_header;
  m_target->ReceiveEnd(position);
}

// ---------------------------------------------------------------------------------------------

void PutEmptyBody(MessageReceiver& receiver, unsigned long long position) {
  LineReceiver& body = receiver.StartBody(position);
  body.Start(position);
  body.ReceiveEnd(position);
}

namespace {

// Makes no copy. The name must be non-null and zero-terminated.
ConstData NameOf(char const* name) { return ConstData(name, std::strlen(name)); }

// The filter pack is empty or holds one filter, so both forms of each overload share this body.
// The name goes out as given; unlike in HeaderMaker, nothing lower-cases it.
template <typename Value, typename... Filter>
void PutField(MessageReceiver& receiver, Range<unsigned long long> positions, ConstData name, Value value,
              Filter&... filter) {
  StartReceiveAndEnd(receiver.StartField(positions.Start(), name), value, filter...);
  receiver.EndField(positions.End());
}

Range<unsigned long long> constexpr noPositions{0, 0};

}  // namespace

void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, ConstData n, ConstData v) {
  PutField(r, p, n, v);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, ConstData n, ConstData v,
                    DataFilter& f) {
  PutField(r, p, n, v, f);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, char const* n, ConstData v) {
  PutField(r, p, NameOf(n), v);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, char const* n, ConstData v,
                    DataFilter& f) {
  PutField(r, p, NameOf(n), v, f);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, ConstData n, ConstDataRopeReference v) {
  PutField(r, p, n, v);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, ConstData n, ConstDataRopeReference v,
                    DataFilter& f) {
  PutField(r, p, n, v, f);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, char const* n,
                    ConstDataRopeReference v) {
  PutField(r, p, NameOf(n), v);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, char const* n, ConstDataRopeReference v,
                    DataFilter& f) {
  PutField(r, p, NameOf(n), v, f);
}
// The UTF-8 bytes go out unconverted.
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, UStringRef<UTF8> const& n,
                    UStringRef<UTF8> const& v) {
  PutField(r, p, ConstData(n), ConstData(v));
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, UStringRef<UTF8> const& n,
                    UStringRef<UTF8> const& v, DataFilter& f) {
  PutField(r, p, ConstData(n), ConstData(v), f);
}

void PutEntireField(MessageReceiver& r, ConstData n, ConstData v) { PutField(r, noPositions, n, v); }
void PutEntireField(MessageReceiver& r, ConstData n, ConstData v, DataFilter& f) {
  PutField(r, noPositions, n, v, f);
}
void PutEntireField(MessageReceiver& r, char const* n, ConstData v) {
  PutField(r, noPositions, NameOf(n), v);
}
void PutEntireField(MessageReceiver& r, char const* n, ConstData v, DataFilter& f) {
  PutField(r, noPositions, NameOf(n), v, f);
}
void PutEntireField(MessageReceiver& r, ConstData n, ConstDataRopeReference v) {
  PutField(r, noPositions, n, v);
}
void PutEntireField(MessageReceiver& r, ConstData n, ConstDataRopeReference v, DataFilter& f) {
  PutField(r, noPositions, n, v, f);
}
void PutEntireField(MessageReceiver& r, char const* n, ConstDataRopeReference v) {
  PutField(r, noPositions, NameOf(n), v);
}
void PutEntireField(MessageReceiver& r, char const* n, ConstDataRopeReference v, DataFilter& f) {
  PutField(r, noPositions, NameOf(n), v, f);
}
void PutEntireField(MessageReceiver& r, char const* n, UStringRef<UTF8> const& v) {
  // A named local, so the converted bytes live until PutField has returned.
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(v);
  PutField(r, noPositions, NameOf(n), ConstData(UStringRef<Local8Bit>(local)));
}
void PutEntireField(MessageReceiver& r, char const* n, UStringRef<UTF8> const& v, DataFilter& f) {
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(v);
  PutField(r, noPositions, NameOf(n), ConstData(UStringRef<Local8Bit>(local)), f);
}
// With a UTF-8 name the value is not converted; only the overloads pairing a char const* name with
// a UTF-8 value do that. Changing the type of the name therefore changes the bytes written.
void PutEntireField(MessageReceiver& r, UStringRef<UTF8> const& n, UStringRef<UTF8> const& v) {
  PutField(r, noPositions, ConstData(n), ConstData(v));
}
void PutEntireField(MessageReceiver& r, UStringRef<UTF8> const& n, UStringRef<UTF8> const& v, DataFilter& f) {
  PutField(r, noPositions, ConstData(n), ConstData(v), f);
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, UStringRef<UTF8> const& n,
                    UStringRef<IANANamedTextEncoding> const& v) {
  PutField(r, p, ConstData(n), ConstData(v));
}
void PutEntireField(MessageReceiver& r, Range<unsigned long long> p, UStringRef<UTF8> const& n,
                    UStringRef<IANANamedTextEncoding> const& v, DataFilter& f) {
  PutField(r, p, ConstData(n), ConstData(v), f);
}
void PutEntireField(MessageReceiver& r, char const* n, UStringRef<IANANamedTextEncoding> const& v) {
  PutField(r, noPositions, NameOf(n), ConstData(v));
}
void PutEntireField(MessageReceiver& r, char const* n, UStringRef<IANANamedTextEncoding> const& v,
                    DataFilter& f) {
  PutField(r, noPositions, NameOf(n), ConstData(v), f);
}
void PutEntireField(MessageReceiver& r, UStringRef<UTF8> const& n,
                    UStringRef<IANANamedTextEncoding> const& v) {
  PutField(r, noPositions, ConstData(n), ConstData(v));
}
void PutEntireField(MessageReceiver& r, UStringRef<UTF8> const& n, UStringRef<IANANamedTextEncoding> const& v,
                    DataFilter& f) {
  PutField(r, noPositions, ConstData(n), ConstData(v), f);
}
