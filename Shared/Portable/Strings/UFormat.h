#pragma once
// Messages for people are built from format strings with named placeholders ("{name}"):
//
//   AutoUString<UTF8> const message = MakeUString(UFormat(format, format).With(where).With(arg));
//
// A format string is also the key under which a translation may replace it
// (Strings/FormatOverrides.h). The arguments are therefore bound to the placeholder names in the
// order the names occur in the key, the format as the code gives it, and the chosen text is then
// expanded by name, so a translation may reorder, repeat or drop placeholders.
//
// There is no escape character: "{", "}", tab, carriage return, line feed and the pair of both
// are written with the reserved names "_obrace", "_cbrace", "_tab", "_cr", "_lf" and "_crlf"
// (EscapedFormatString does this for arbitrary text). A "}" outside a placeholder is literal.
//
// Nothing is copied until the result is built: segments, bindings and arguments are views, so
// the argument texts must stay valid until the result is made (a temporary passed within the
// same full expression is). Formatting keeps its state in the call and runs on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Buffers.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Strings/TextReceivers.h"

class FormatOverrideContext;

// A "{" without a later "}".
class BadFormatStringError : public DebuggableException {};
// An empty name, or an ordinary name with a byte after the first that is not an ASCII letter or
// digit.
class ImproperFormatVariableName : public DebuggableException {};
// A reserved name that does not exist, or a placeholder of the expanded text that the key did not
// bind.
class UndefinedFormatVariable : public DebuggableException {};
// The key has more ordinary placeholders than there are arguments.
class TooManyFormatArguments : public DebuggableException {};
// The key has fewer ordinary placeholders than there are arguments.
class TooFewFormatArguments : public DebuggableException {};

// A literal run, or a placeholder's name without its braces.
struct UFormatSegment {
  bool isExpression = false;
  UStringRef<UTF8> text;
};

// Walks a format string segment by segment:
//   UFormatIterator walk(format);
//   while (walk.GetNextSegment()) { ... walk.Segment() ... }
class UFormatIterator {
 public:
  UFormatIterator() = default;
  // Before the first segment.
  explicit UFormatIterator(UStringRef<UTF8> const& format)
      : m_end(format.end()), m_segmentStart(format.begin()), m_nextStart(format.begin()) {}

  // Moves to the next segment. Past the last one the segment is an empty literal at the end and
  // the answer is false. Throws BadFormatStringError for a "{" without a later "}".
  bool GetNextSegment();

  UFormatSegment const& Segment() const { return m_segment; }
  // Where the current segment starts in the format (the end once the walk is over).
  unsigned char const* SegmentStart() const { return m_segmentStart; }

 private:
  unsigned char const* m_end = nullptr;
  unsigned char const* m_segmentStart = nullptr;
  unsigned char const* m_nextStart = nullptr;
  UFormatSegment m_segment;
};

// One placeholder name bound to its argument.
struct FormatParameterBinding {
  UStringRef<UTF8> name;
  UStringRef<UTF8> value;
};

// Whether the name begins with "_". Throws ImproperFormatVariableName for an empty name.
bool IsFormatVariableNameReserved(UStringRef<UTF8> const& name);
// Throws ImproperFormatVariableName or, for a reserved name that does not exist,
// UndefinedFormatVariable.
void CheckFormatVariableName(UStringRef<UTF8> const& name);
// The value of a reserved name, else the value bound to the name in the table (sorted by name and
// value: the first binding of the name wins). Throws UndefinedFormatVariable.
UStringRef<UTF8> FormatExpressionValue(UStringRef<UTF8> const& name,
                                       ConstArrayOf<FormatParameterBinding> bindings);
// The text of a literal segment, else FormatExpressionValue of its name.
UStringRef<UTF8> FormatSegmentValue(UFormatSegment const& segment,
                                    ConstArrayOf<FormatParameterBinding> bindings);
// Binds each ordinary placeholder of the key, in order of occurrence, to the next argument and
// sorts the table by (name, value) bytewise. `bindings` has room for one binding per argument.
// Throws what CheckFormatVariableName throws, TooManyFormatArguments and TooFewFormatArguments.
void MakeFormatParameterBindings(UStringRef<UTF8> const& key, ConstArrayOf<UStringRef<UTF8>> arguments,
                                 ArrayOf<FormatParameterBinding> bindings);

// The format key, the text to expand (the key's override or the key itself) and N argument views
// in the order the caller gave them. Made by UFormat; With appends one argument.
template <std::size_t N>
class FormatPlusArguments {
 public:
  FormatPlusArguments(UStringRef<UTF8> const& key, UStringRef<UTF8> const& text,
                      std::array<UStringRef<UTF8>, N> const& arguments)
      : m_key(key), m_text(text), m_arguments(arguments) {}

  FormatPlusArguments<N + 1> With(UStringRef<UTF8> const& argument) const {
    std::array<UStringRef<UTF8>, N + 1> arguments;
    for (std::size_t i = 0; i < N; ++i) arguments[i] = m_arguments[i];
    arguments[N] = argument;
    return FormatPlusArguments<N + 1>(m_key, m_text, arguments);
  }
  FormatPlusArguments<N + 1> With(std::string_view argument) const { return With(UTF8Ref(argument)); }

  UStringRef<UTF8> Key() const { return m_key; }
  UStringRef<UTF8> Text() const { return m_text; }
  ConstArrayOf<UStringRef<UTF8>> Arguments() const {
    return ConstArrayOf<UStringRef<UTF8>>(m_arguments.data(), N);
  }

 private:
  UStringRef<UTF8> m_key;
  UStringRef<UTF8> m_text;
  std::array<UStringRef<UTF8>, N> m_arguments;
};

// The override of the key in GlobalFormatOverrideContext, or the default text. Callers pass the
// same format string as key and default.
FormatPlusArguments<0> UFormat(UStringRef<UTF8> const& key, UStringRef<UTF8> const& defaultText);
FormatPlusArguments<0> UFormat(UStringRef<UTF8> const& key, UStringRef<UTF8> const& defaultText,
                               FormatOverrideContext const& context);

// Walks a formatted string; its value is the value of the current segment.
class FormattedStringIterator {
 public:
  FormattedStringIterator() = default;
  // At the first segment of the text. Throws BadFormatStringError.
  FormattedStringIterator(UStringRef<UTF8> const& text, ConstArrayOf<FormatParameterBinding> bindings);
  // Past the last segment of the text.
  static FormattedStringIterator End(UStringRef<UTF8> const& text,
                                     ConstArrayOf<FormatParameterBinding> bindings);

  UFormatSegment const& Segment() const { return m_walk.Segment(); }
  // Throws UndefinedFormatVariable.
  UStringRef<UTF8> operator*() const { return FormatSegmentValue(m_walk.Segment(), m_bindings); }
  // Throws BadFormatStringError.
  FormattedStringIterator& operator++() {
    m_walk.GetNextSegment();
    return *this;
  }
  bool operator==(FormattedStringIterator const& other) const {
    return m_walk.SegmentStart() == other.m_walk.SegmentStart();
  }

 private:
  UFormatIterator m_walk;
  ConstArrayOf<FormatParameterBinding> m_bindings;
};

// A text to expand with its N bindings, held inside the object.
template <std::size_t N>
class FormattedString {
 public:
  // Binds the arguments by the key's placeholders.
  explicit FormattedString(FormatPlusArguments<N> const& format) : m_text(format.Text()) {
    MakeFormatParameterBindings(format.Key(), format.Arguments(),
                                ArrayOf<FormatParameterBinding>(m_bindings.data(), N));
  }

  UStringRef<UTF8> Text() const { return m_text; }
  ConstArrayOf<FormatParameterBinding> Bindings() const {
    return ConstArrayOf<FormatParameterBinding>(m_bindings.data(), N);
  }
  FormattedStringIterator begin() const { return FormattedStringIterator(m_text, Bindings()); }
  FormattedStringIterator end() const { return FormattedStringIterator::End(m_text, Bindings()); }

 private:
  UStringRef<UTF8> m_text;
  std::array<FormatParameterBinding, N> m_bindings;
};

// The values of the segments from first up to last, in one string.
AutoUString<UTF8> MakeUString(FormattedStringIterator first, FormattedStringIterator const& last);

template <std::size_t N>
AutoUString<UTF8> MakeUString(FormattedString<N> const& formatted) {
  return MakeUString(formatted.begin(), formatted.end());
}

template <std::size_t N>
AutoUString<UTF8> MakeUString(FormatPlusArguments<N> const& format) {
  return MakeUString(FormattedString<N>(format));
}

// Sends the value of each segment to the receiver in turn, without building a string. The
// receiver is neither started nor ended, so that a message can be part of a longer text.
template <std::size_t N>
UTextReceiver<UTF8>& operator<<(UTextReceiver<UTF8>& receiver, FormatPlusArguments<N> const& format) {
  FormattedString<N> const formatted(format);
  for (FormattedStringIterator i = formatted.begin(), end = formatted.end(); i != end; ++i) {
    UStringRef<UTF8> const value = *i;
    receiver.Receive(ConstArrayOf<unsigned char>(value.begin(), value.SizeInUnits()));
  }
  return receiver;
}

// A format string that expands, without arguments, to exactly the given text. Text without tab,
// line feed, carriage return and braces is viewed where it is, so it must outlive this object;
// any other text is escaped into a string of this object's own.
class EscapedFormatString {
 public:
  explicit EscapedFormatString(UStringRef<UTF8> const& text);

  UStringRef<UTF8> Ref() const { return m_escaped ? m_owned.Ref() : m_view; }
  operator UStringRef<UTF8>() const { return Ref(); }  // NOLINT: it is a format string
  // Whether the text needed escaping (and was copied).
  bool Escaped() const { return m_escaped; }

 private:
  UStringRef<UTF8> m_view;
  CopiedUString<UTF8> m_owned;
  bool m_escaped = false;
};

// A text receiver that gathers the text it receives and, at the end, formats it as a format
// string without arguments (only reserved names) or only replaces it by its override, and sends
// the result on to a target receiver in one piece:
//   UFormatProcessor processor(context, UFormatProcessor::FormatText);
//   UTextReceiver<UTF8>& receiver = processor(target);  // then Start, Receive..., ReceiveEnd
class UFormatProcessor : public UTextReceiver<UTF8> {
 public:
  // Any value other than FormatText only applies the override.
  enum Behavior : unsigned char { FormatText = 0, OverrideOnly = 1 };

  // The context must outlive the processor.
  UFormatProcessor(FormatOverrideContext const& context, Behavior behavior);
  UFormatProcessor(UFormatProcessor const&) = delete;
  UFormatProcessor& operator=(UFormatProcessor const&) = delete;

  // Binds the target, which must outlive the text; returns the receiver to feed.
  UTextReceiver<UTF8>& operator()(UTextReceiver<UTF8>& target) {
    m_target = &target;
    return *this;
  }

  // Starts a new text, and the target.
  void Start(UTF8 const& encoding) override;
  void Receive(ConstArrayOf<unsigned char> units) override;
  // Formats what was gathered (an empty text is not sent), sends it, then ends the target. Throws
  // the formatting errors; an ordinary placeholder throws TooManyFormatArguments.
  void ReceiveEnd() override;
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char>) override { return 0; }

 private:
  UTextReceiver<UTF8>* m_target = nullptr;
  UStringBuilder<UTF8> m_builder;
  FormatOverrideContext const* m_context;
  Behavior m_behavior;
};
