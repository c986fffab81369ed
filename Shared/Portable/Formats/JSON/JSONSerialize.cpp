#include "Formats/JSON/JSONSerialize.h"

#include "Core/Parsing/TimeText.h"

namespace {

UStringRef<UTF8> StringOf(SharingPtr<JSONValue> const& node) { return JSONNodeAs<JSONString>(node).Text(); }

template <std::size_t N>
UStringRef<UTF8> TextOf(ConstDataOfCapacity<N> const& text) {
  return UStringRef<UTF8>(text.begin(), text.end());
}

// Digits from position i on, at least one; leaves i after them.
std::uint64_t ReadDigits(UStringRef<UTF8> const& text, std::uint64_t& i) {
  std::uint64_t const begin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == begin || i - begin > 18) throw InvalidTime();
  return ReadAsciiDecimalNumeral64(ConstData(text.Middle(begin, i)));
}

// The digits from `from` to `to`, all of them digits.
std::uint64_t DateField(UStringRef<UTF8> const& text, std::uint64_t from, std::uint64_t to) {
  UStringRef<UTF8> const field = text.Middle(from, to);
  std::uint64_t i = 0;
  std::uint64_t const value = ReadDigits(field, i);
  if (i != field.size()) throw NoSuchDate();
  return value;
}

// "YYYY-MM-DD", a real day of the calendar.
DateRecord XMLSchemaDate(UStringRef<UTF8> const& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw NoSuchDate();
  DateRecord date;
  try {
    date.year = static_cast<std::uint32_t>(DateField(text, 0, 4));
    date.month = static_cast<Month>(DateField(text, 5, 7));
    date.day = static_cast<std::uint8_t>(DateField(text, 8, 10));
  } catch (InvalidTime const&) {
    throw NoSuchDate();
  }
  if (!date.Valid()) throw NoSuchDate();
  return date;
}

// "-"? "P" (n "D")? ("T" (n "H")? (n "M")? (n ("." digits)? "S")?)? with at least one field and
// nothing empty after "T". Years and months have no fixed length, so they are refused.
TimeInterval XMLSchemaDuration(UStringRef<UTF8> const& text) {
  std::uint64_t i = 0;
  bool const negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (i >= text.size() || text[i] != 'P') throw InvalidTime();
  ++i;
  __int128 microseconds = 0;
  bool any = false;
  bool inTime = false;
  char const* units = "D";
  while (i < text.size()) {
    if (text[i] == 'T' && !inTime) {
      inTime = true;
      units = "HMS";
      ++i;
      if (i == text.size()) throw InvalidTime();
      continue;
    }
    std::uint64_t const whole = ReadDigits(text, i);
    __int128 fraction = 0;
    if (i < text.size() && text[i] == '.') {
      ++i;
      std::uint64_t const begin = i;
      __int128 scale = 100000;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        fraction += (text[i] - '0') * scale;
        scale /= 10;
        ++i;
      }
      if (i == begin) throw InvalidTime();
    }
    if (i == text.size()) throw InvalidTime();
    char const unit = static_cast<char>(text[i++]);
    while (*units != '\0' && *units != unit) ++units;
    if (*units == '\0' || (fraction != 0 && unit != 'S')) throw InvalidTime();
    ++units;
    static constexpr long long kPerDay = 86400LL * 1000000, kPerHour = 3600LL * 1000000,
                               kPerMinute = 60LL * 1000000;
    long long const per = unit == 'D' ? kPerDay : unit == 'H' ? kPerHour : unit == 'M' ? kPerMinute : 1000000;
    microseconds += __int128(whole) * per + fraction;
    if (microseconds > std::numeric_limits<std::int64_t>::max()) throw InvalidTime();
    any = true;
  }
  if (!any) throw InvalidTime();
  return TimeInterval(static_cast<std::int64_t>(negative ? -microseconds : microseconds));
}

AutoUString<UTF8> XMLSchemaDurationText(TimeInterval interval) {
  std::int64_t const value = interval.Microseconds();
  unsigned __int128 rest = value < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(value)) : value;
  AutoUString<UTF8> text;
  if (value < 0) text += UTF8Ref("-");
  text += UTF8Ref("P");
  std::uint64_t const days = static_cast<std::uint64_t>(rest / (86400ULL * 1000000));
  rest %= 86400ULL * 1000000;
  if (days != 0) {
    text += TextOf(MakeAsciiDecimalNumeral64(days));
    text += UTF8Ref("D");
  }
  if (rest == 0 && days != 0) return text;
  text += UTF8Ref("T");
  std::uint64_t const hours = static_cast<std::uint64_t>(rest / (3600ULL * 1000000));
  rest %= 3600ULL * 1000000;
  std::uint64_t const minutes = static_cast<std::uint64_t>(rest / (60ULL * 1000000));
  rest %= 60ULL * 1000000;
  if (hours != 0) {
    text += TextOf(MakeAsciiDecimalNumeral64(hours));
    text += UTF8Ref("H");
  }
  if (minutes != 0) {
    text += TextOf(MakeAsciiDecimalNumeral64(minutes));
    text += UTF8Ref("M");
  }
  if (rest != 0 || (hours == 0 && minutes == 0)) {
    text += TextOf(MakeAsciiDecimalNumeral64(static_cast<std::uint64_t>(rest / 1000000)));
    std::uint32_t const fraction = static_cast<std::uint32_t>(rest % 1000000);
    if (fraction != 0) {
      auto digits = MakeAsciiDecimalNumeral(fraction, 6);
      unsigned char const* end = digits.end();
      while (end[-1] == '0') --end;
      text += UTF8Ref(".");
      text += UStringRef<UTF8>(digits.begin(), end);
    }
    text += UTF8Ref("S");
  }
  return text;
}

}  // namespace

void BeginObject(SharingPtr<JSONValue> const& node) { JSONNodeAs<JSONObject>(node); }

void JSONSerialize(JSONWriter& writer, AutoUString<Local8Bit> const& text) {
  writer.WriteString(MacintoshPlatform::ToUTF8(text.Ref()).Ref());
}
void JSONSerialize(JSONWriter& writer, FileLocation const& location) { writer.WriteString(location.Path()); }
void JSONSerialize(JSONWriter& writer, TimeObject const& time) {
  writer.WriteString(TextOf(TimeToText(time)));
}
void JSONSerialize(JSONWriter& writer, TimeOfDay const& time) {
  writer.WriteString(TextOf(TimeOfDayToText(time)));
}
void JSONSerialize(JSONWriter& writer, DateRecord const& date) {
  writer.WriteString(TextOf(DateToISO8601Text(date)));
}
void JSONSerialize(JSONWriter& writer, TimeInterval interval) {
  writer.WriteString(XMLSchemaDurationText(interval).Ref());
}
void JSONSerialize(JSONWriter& writer, NullOr<CopiedUString<UTF8>> const& text) {
  if (text.IsNull()) {
    writer.WriteNull();
  } else {
    writer.WriteString(text->Ref());
  }
}

void JSONSerialize(SharingPtr<JSONValue> const& node, bool& value) {
  value = JSONNodeAs<JSONBool>(node).Value();
}
void JSONSerialize(SharingPtr<JSONValue> const& node, AutoUString<UTF8>& text) {
  UStringRef<UTF8> const source = StringOf(node);
  text = AutoUString<UTF8>(UTF8(), source.begin(), source.end());
}
void JSONSerialize(SharingPtr<JSONValue> const& node, CopiedUString<UTF8>& text) { text = StringOf(node); }
void JSONSerialize(SharingPtr<JSONValue> const& node, SharedUString<UTF8>& text) {
  text = SharedUString<UTF8>(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, AutoUString<Local8Bit>& text) {
  text = MacintoshPlatform::ToLocal8Bit(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, FileLocation& location) {
  location = FileLocation(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, URL& url) { url = URL(StringOf(node)); }
void JSONSerialize(SharingPtr<JSONValue> const& node, Instant& instant) {
  instant = Instant(JSONNodeAs<JSONInteger>(node).Value());
}
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeObject& time) { time = TextToTime(StringOf(node)); }
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeOfDay& time) {
  time = TextToTimeOfDay(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, DateRecord& date) {
  date = XMLSchemaDate(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeInterval& interval) {
  interval = XMLSchemaDuration(StringOf(node));
}
void JSONSerialize(SharingPtr<JSONValue> const& node, NullOr<CopiedUString<UTF8>>& text) {
  if (node && node->IsNull()) {
    text = NullOr<CopiedUString<UTF8>>();
    return;
  }
  text = NullOr<CopiedUString<UTF8>>(CopiedUString<UTF8>(StringOf(node)));
}
