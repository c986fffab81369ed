#include "Strings/UFormat.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Strings/FormatOverrides.h"

namespace {

// char_traits<char> compares as unsigned char, so these orders are bytewise, a prefix first.
bool UFormatLess(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) { return AsStringView(a) < AsStringView(b); }
bool UFormatEqual(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return AsStringView(a) == AsStringView(b);
}

struct ReservedName {
  std::string_view name;
  std::string_view value;
};

// Sorted by name, for the bisection below.
constexpr ReservedName kReservedNames[] = {
    {"_cbrace", "}"}, {"_cr", "\r"}, {"_crlf", "\r\n"}, {"_lf", "\n"}, {"_obrace", "{"}, {"_tab", "\t"},
};

// The value of a reserved name, or the null view.
UStringRef<UTF8> ReservedValue(UStringRef<UTF8> const& name) {
  std::string_view const sought = AsStringView(name);
  auto const* const found =
      std::lower_bound(std::begin(kReservedNames), std::end(kReservedNames), sought,
                       [](ReservedName const& r, std::string_view n) { return r.name < n; });
  if (found == std::end(kReservedNames) || found->name != sought) return UStringRef<UTF8>();
  return UTF8Ref(found->value);
}

unsigned char const* FindByte(unsigned char const* from, unsigned char const* end, unsigned char byte) {
  if (!(end > from)) return end;
  void const* const found = std::memchr(from, byte, std::size_t(end - from));
  return found ? static_cast<unsigned char const*>(found) : end;
}

bool NeedsEscaping(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '}'; }

}  // namespace

bool UFormatIterator::GetNextSegment() {
  m_segmentStart = m_nextStart;
  if (!(m_end > m_segmentStart)) {
    m_segmentStart = m_nextStart = m_end;
    m_segment = UFormatSegment{false, UStringRef<UTF8>(m_end, m_end)};
    return false;
  }
  unsigned char const* const open = FindByte(m_segmentStart, m_end, '{');
  if (open != m_segmentStart) {
    m_segment = UFormatSegment{false, UStringRef<UTF8>(m_segmentStart, open)};
    m_nextStart = open;
    return true;
  }
  unsigned char const* const close = FindByte(open + 1, m_end, '}');
  if (close == m_end) throw BadFormatStringError();
  m_segment = UFormatSegment{true, UStringRef<UTF8>(open + 1, close)};
  m_nextStart = close + 1;
  return true;
}

bool IsFormatVariableNameReserved(UStringRef<UTF8> const& name) {
  if (name.empty()) throw ImproperFormatVariableName();
  return name.front() == '_';
}

void CheckFormatVariableName(UStringRef<UTF8> const& name) {
  if (IsFormatVariableNameReserved(name)) {
    if (ReservedValue(name).IsNull()) throw UndefinedFormatVariable();
    return;
  }
  ByteSet const& alphanumeric = Ascii::Alphanumeric();
  for (unsigned char const* p = name.begin() + 1; p < name.end(); ++p) {
    if (!alphanumeric.Contains(*p)) throw ImproperFormatVariableName();
  }
}

UStringRef<UTF8> FormatExpressionValue(UStringRef<UTF8> const& name,
                                       ConstArrayOf<FormatParameterBinding> bindings) {
  UStringRef<UTF8> const reserved = ReservedValue(name);
  if (!reserved.IsNull()) return reserved;
  auto const* const found = std::lower_bound(
      bindings.begin(), bindings.end(), name,
      [](FormatParameterBinding const& b, UStringRef<UTF8> const& n) { return UFormatLess(b.name, n); });
  if (found == bindings.end() || !UFormatEqual(found->name, name)) throw UndefinedFormatVariable();
  return found->value;
}

UStringRef<UTF8> FormatSegmentValue(UFormatSegment const& segment,
                                    ConstArrayOf<FormatParameterBinding> bindings) {
  return segment.isExpression ? FormatExpressionValue(segment.text, bindings) : segment.text;
}

void MakeFormatParameterBindings(UStringRef<UTF8> const& key, ConstArrayOf<UStringRef<UTF8>> arguments,
                                 ArrayOf<FormatParameterBinding> bindings) {
  assert(bindings.size() >= arguments.size());
  std::uint64_t bound = 0;
  UFormatIterator walk(key);
  while (walk.GetNextSegment()) {
    UFormatSegment const& segment = walk.Segment();
    if (!segment.isExpression) continue;
    CheckFormatVariableName(segment.text);
    if (IsFormatVariableNameReserved(segment.text)) continue;
    if (bound == arguments.size()) throw TooManyFormatArguments();
    bindings[bound] = FormatParameterBinding{segment.text, arguments[bound]};
    ++bound;
  }
  if (bound != arguments.size()) throw TooFewFormatArguments();
  std::sort(bindings.begin(), bindings.begin() + bound,
            [](FormatParameterBinding const& a, FormatParameterBinding const& b) {
              if (!UFormatEqual(a.name, b.name)) return UFormatLess(a.name, b.name);
              return UFormatLess(a.value, b.value);
            });
}

FormatPlusArguments<0> UFormat(UStringRef<UTF8> const& key, UStringRef<UTF8> const& defaultText) {
  return UFormat(key, defaultText, GlobalFormatOverrideContext());
}

FormatPlusArguments<0> UFormat(UStringRef<UTF8> const& key, UStringRef<UTF8> const& defaultText,
                               FormatOverrideContext const& context) {
  return FormatPlusArguments<0>(key, context.Override(key, defaultText), {});
}

FormattedStringIterator::FormattedStringIterator(UStringRef<UTF8> const& text,
                                                 ConstArrayOf<FormatParameterBinding> bindings)
    : m_walk(text), m_bindings(bindings) {
  m_walk.GetNextSegment();
}

FormattedStringIterator FormattedStringIterator::End(UStringRef<UTF8> const& text,
                                                     ConstArrayOf<FormatParameterBinding> bindings) {
  // The walk over the empty tail is over at once and stands at the text's end.
  return FormattedStringIterator(UStringRef<UTF8>(text.end(), text.end()), bindings);
}

AutoUString<UTF8> MakeUString(FormattedStringIterator first, FormattedStringIterator const& last) {
  // Sized first, so that the result is built in one allocation.
  std::uint64_t size = 0;
  for (FormattedStringIterator i = first; i != last; ++i)
    size = zln_detail::SizeSum(size, (*i).SizeInUnits());
  AutoUString<UTF8> result(UTF8(), 0, size);
  for (; first != last; ++first) result += *first;
  return result;
}

EscapedFormatString::EscapedFormatString(UStringRef<UTF8> const& text) : m_view(text) {
  unsigned char const* const end = text.end();
  unsigned char const* p = text.begin();
  while (p < end && !NeedsEscaping(*p)) ++p;
  if (p == end || !(end > text.begin())) return;
  m_escaped = true;
  m_owned = UStringRef<UTF8>(text.begin(), p);
  while (p < end) {
    unsigned char const* const run = p;
    while (p < end && !NeedsEscaping(*p)) ++p;
    m_owned += UStringRef<UTF8>(run, p);
    if (p == end) break;
    switch (*p) {
      case '\t':
        m_owned += UTF8Ref("{_tab}");
        break;
      case '\n':
        m_owned += UTF8Ref("{_lf}");
        break;
      case '\r':
        if (p + 1 < end && p[1] == '\n') {
          m_owned += UTF8Ref("{_crlf}");
          ++p;
        } else {
          m_owned += UTF8Ref("{_cr}");
        }
        break;
      case '{':
        m_owned += UTF8Ref("{_obrace}");
        break;
      default:
        m_owned += UTF8Ref("{_cbrace}");
        break;
    }
    ++p;
  }
}

UFormatProcessor::UFormatProcessor(FormatOverrideContext const& context, Behavior behavior)
    : m_builder(256), m_context(&context), m_behavior(behavior) {}

void UFormatProcessor::Start(UTF8 const& encoding) {
  assert(m_target);
  m_builder.Start(encoding);
  m_target->Start(encoding);
}

void UFormatProcessor::Receive(ConstArrayOf<unsigned char> units) { m_builder.Receive(units); }

void UFormatProcessor::ReceiveEnd() {
  assert(m_target);
  m_builder.ReceiveEnd();
  AutoUString<UTF8> const text = m_builder.Release();
  if (!text.empty()) {
    if (m_behavior == FormatText) {
      AutoUString<UTF8> const formatted = MakeUString(UFormat(text, text, *m_context));
      m_target->Receive(ConstArrayOf<unsigned char>(formatted.begin(), formatted.SizeInUnits()));
    } else {
      UStringRef<UTF8> const replaced = m_context->Override(text);
      m_target->Receive(ConstArrayOf<unsigned char>(replaced.begin(), replaced.SizeInUnits()));
    }
  }
  m_target->ReceiveEnd();
}
