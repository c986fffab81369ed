#include "Formats/XML/XMLSerialize.h"

#include <optional>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Parsing/TimeText.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

AutoUString<UTF8> Owned(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return AutoUString<UTF8>(UTF8(), p, p + text.size());
}

AutoUString<UTF8> Owned(UStringRef<UTF8> const& text) {
  return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
}

std::string Decimal(unsigned long long value) { return std::to_string(value); }

std::string Padded(unsigned long long value, std::size_t digits) {
  std::string text = std::to_string(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

}  // namespace

void XMLSave(XMLWriter& writer, bool value) { writer.WriteString(UTF8Ref(value ? "true" : "false")); }
void XMLSave(XMLWriter& writer, std::uint16_t value) { writer.WriteString(UTF8Ref(Decimal(value))); }
void XMLSave(XMLWriter& writer, std::uint32_t value) { writer.WriteString(UTF8Ref(Decimal(value))); }
void XMLSave(XMLWriter& writer, unsigned long long value) { writer.WriteString(UTF8Ref(Decimal(value))); }
void XMLSave(XMLWriter& writer, unsigned long value) { writer.WriteString(UTF8Ref(Decimal(value))); }
void XMLSave(XMLWriter& writer, long long value) { writer.WriteString(UTF8Ref(std::to_string(value))); }

void XMLSave(XMLWriter& writer, UStringRef<UTF8> const& value) {
  bool const hasMarkup = value.Contains('<') || value.Contains('&') || value.Contains('>');
  if (hasMarkup && !value.Contains(UTF8Ref("]]>"))) {
    writer.WriteCData(value);
  } else {
    writer.WriteString(value);
  }
}

void XMLSave(XMLWriter& writer, AutoUString<UTF8> const& value) { XMLSave(writer, value.Ref()); }
void XMLSave(XMLWriter& writer, SharedUString<UTF8> const& value) { XMLSave(writer, value.Ref()); }
void XMLSave(XMLWriter& writer, CopiedUString<UTF8> const& value) { XMLSave(writer, value.Ref()); }

void XMLSave(XMLWriter& writer, std::string const& value) {
  AutoUString<UTF8> const utf8 =
      MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(value.data(), value.data() + value.size()));
  XMLSave(writer, utf8.Ref());
}

void XMLSave(XMLWriter& writer, FileLocation const& value) { XMLSave(writer, value.Path()); }
void XMLSave(XMLWriter& writer, FileName const& value) { XMLSave(writer, value.Ref()); }
void XMLSave(XMLWriter& writer, TimeInterval value) {
  writer.WriteString(TimeIntervalToXMLDuration(value).Ref());
}
void XMLSave(XMLWriter& writer, DateRecord const& value) {
  writer.WriteString(DateRecordToXMLDate(value).Ref());
}

void XMLSave(XMLWriter& writer, TimeObject const& value) {
  ConstDataOfCapacity<31> const text = TimeToText(value);
  writer.WriteString(UStringRef<UTF8>(text.begin(), text.end()));
}

void XMLSave(XMLWriter& writer, Instant value) {
  ConstDataOfCapacity<31> const text = TimeToText(value, TimeZone(0));
  writer.WriteString(UStringRef<UTF8>(text.begin(), text.end()));
}

void XMLLoad(XMLElement const& element, bool& value) {
  std::string_view const text = AsStringView(element.GetValue());
  value = !(text == "0" || text == "false");
}

void XMLLoad(XMLElement const& element, std::uint16_t& value) {
  std::uint32_t const read = ReadAsciiDecimalNumeral(ConstData(element.GetValue()));
  if (read > 0xFFFF) throw NumeralTooLarge();
  value = static_cast<std::uint16_t>(read);
}

void XMLLoad(XMLElement const& element, std::uint32_t& value) {
  value = ReadAsciiDecimalNumeral(ConstData(element.GetValue()));
}

void XMLLoad(XMLElement const& element, unsigned long long& value) {
  value = ReadAsciiDecimalNumeral64(ConstData(element.GetValue()));
}

void XMLLoad(XMLElement const& element, unsigned long& value) {
  value = ReadAsciiDecimalNumeral64(ConstData(element.GetValue()));
}

void XMLLoad(XMLElement const& element, long long& value) {
  value = ReadAsciiSignedDecimalNumeral64(ConstData(element.GetValue()));
}

void XMLLoad(XMLElement const& element, AutoUString<UTF8>& value) { value = Owned(element.GetValue()); }
void XMLLoad(XMLElement const& element, SharedUString<UTF8>& value) { value = element.GetValue(); }
void XMLLoad(XMLElement const& element, CopiedUString<UTF8>& value) { value = element.GetValue(); }

void XMLLoad(XMLElement const& element, std::string& value) {
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(element.GetValue());
  value.assign(local.begin(), local.SizeInUnits());
}

void XMLLoad(XMLElement const& element, FileLocation& value) { value = FileLocation(element.GetValue()); }
void XMLLoad(XMLElement const& element, FileName& value) { value = FileName(element.GetValue()); }
void XMLLoad(XMLElement const& element, TimeInterval& value) {
  value = XMLDurationToTimeInterval(element.GetValue());
}
void XMLLoad(XMLElement const& element, DateRecord& value) {
  value = XMLDateToDateRecord(element.GetValue());
}
void XMLLoad(XMLElement const& element, TimeObject& value) { value = TextToTime(element.GetValue()); }
void XMLLoad(XMLElement const& element, Instant& value) { value = Instant(TextToTime(element.GetValue())); }

void XMLSerialize(XMLWriter& writer, char const* name, std::vector<CopiedUString<UTF8>> const& items) {
  XMLSaveContainer(writer, name, items);
}

void XMLSaveAttribute(XMLWriter& writer, char const* name, bool value) {
  writer.AddAttribute(name, UTF8Ref(value ? "true" : "false"));
}
void XMLSaveAttribute(XMLWriter& writer, char const* name, UStringRef<UTF8> const& value) {
  writer.AddAttribute(name, value);
}
void XMLSaveAttribute(XMLWriter& writer, char const* name, AutoUString<UTF8> const& value) {
  writer.AddAttribute(name, value.Ref());
}
void XMLSaveAttribute(XMLWriter& writer, char const* name, SharedUString<UTF8> const& value) {
  writer.AddAttribute(name, value.Ref());
}
void XMLSaveAttribute(XMLWriter& writer, char const* name, CopiedUString<UTF8> const& value) {
  writer.AddAttribute(name, value.Ref());
}

void XMLLoadAttribute(XMLElement const& element, char const* name, bool& value) {
  if (!element.HasAttribute(name)) {
    value = false;
    return;
  }
  std::string_view const text = AsStringView(element.GetAttribute(name));
  value = !(text == "0" || text == "false");
}
void XMLLoadAttribute(XMLElement const& element, char const* name, AutoUString<UTF8>& value) {
  value = Owned(element.GetAttribute(name));
}
void XMLLoadAttribute(XMLElement const& element, char const* name, SharedUString<UTF8>& value) {
  value = element.GetAttribute(name);
}
void XMLLoadAttribute(XMLElement const& element, char const* name, CopiedUString<UTF8>& value) {
  value = element.GetAttribute(name);
}

AutoUString<UTF8> TimeIntervalToXMLDuration(TimeInterval interval) {
  std::int64_t const us = interval.Microseconds();
  if (us == 0) return Owned("PT0S");
  std::string text;
  // The magnitude in unsigned arithmetic, so the least interval has one too.
  unsigned long long rest =
      us < 0 ? 0ull - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
  if (us < 0) text += '-';
  text += 'P';
  if (rest >= kDay) {
    text += Decimal(rest / kDay) + "D";
    rest %= kDay;
    if (rest == 0) return Owned(text);
  }
  text += 'T';
  if (rest >= kHour) {
    text += Decimal(rest / kHour) + "H";
    rest %= kHour;
  }
  if (rest >= kMinute) {
    text += Decimal(rest / kMinute) + "M";
    rest %= kMinute;
  }
  if (rest != 0) {
    text += Decimal(rest / kSecond);
    if (rest % kSecond != 0) {
      text += '.';
      text += Padded(rest % kSecond, 6);
    }
    text += 'S';
  }
  return Owned(text);
}

namespace {

class DurationError : public ExceptionPL {
 public:
  explicit DurationError(char const* message) : ExceptionPL(UTF8Ref(message)) {}
};

[[noreturn]] void FailDuration() { throw DurationError("Could not convert XMLDuration to TimeInterval"); }

// Reads xs:duration text without years and months, one byte at a time.
class XMLDurationParser {
 public:
  TimeInterval ParseDuration(UStringRef<UTF8> const& text) {
    m_allowed = "-P";
    for (unsigned char const byte : text) HandleChar(byte);
    if (m_digitsPending || m_inFraction || !m_componentSeen) FailDuration();
    // Days alone can pass the 64-bit range (2^32 - 1 of them), so the sum is checked.
    std::uint64_t total = 0;
    Add(total, m_days, kDay);
    Add(total, m_hours, kHour);
    Add(total, m_minutes, kMinute);
    Add(total, m_seconds, kSecond);
    Add(total, m_microseconds, 1);
    std::uint64_t const limit = m_negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    if (total > limit) FailOverflow();
    return TimeInterval(m_negative ? static_cast<std::int64_t>(0 - total) : static_cast<std::int64_t>(total));
  }

 private:
  [[noreturn]] static void FailOverflow() {
    throw DurationError("Could not convert XMLDuration to TimeInterval due to integer overflow.");
  }

  static void Add(std::uint64_t& total, std::optional<std::uint32_t> const& count, std::int64_t unit) {
    if (!count) return;
    std::uint64_t term = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(*count), static_cast<std::uint64_t>(unit), &term) ||
        __builtin_add_overflow(total, term, &total)) {
      FailOverflow();
    }
  }

  void HandleChar(unsigned char byte) {
    if (byte != 0 && m_allowed.find(static_cast<char>(byte)) != std::string::npos) {
      switch (byte) {
        case '-':
          m_negative = true;
          Remove("-");
          return;
        case 'P':
          return HandleP();
        case 'D':
          return HandleD();
        case 'T':
          return HandleT();
        case 'H':
          return HandleH();
        case 'M':
          return HandleM();
        case '.':
          return HandleDot();
        case 'S':
          return HandleS();
        default:
          break;
      }
    }
    if (byte >= '0' && byte <= '9' && m_digitsAllowed) return AccumulateInteger(byte - '0');
    FailDuration();
  }

  // The number of the component just closed; fails without digits.
  std::uint32_t TakeNumber() {
    if (!m_digitsPending) FailDuration();
    std::uint32_t const number = m_number;
    m_number = 0;
    m_scale = 1;
    m_digitsPending = false;
    return number;
  }

  void Remove(char const* bytes) {
    for (char const* b = bytes; *b; ++b) {
      std::size_t const at = m_allowed.find(*b);
      if (at != std::string::npos) m_allowed.erase(at, 1);
    }
  }

  void HandleP() {
    m_allowed = "DT";
    m_digitsAllowed = true;
    m_digitsPending = false;
    m_number = 0;
    m_scale = 1;
  }
  void HandleD() {
    m_days = TakeNumber();
    m_componentSeen = true;
    m_digitsAllowed = false;
    Remove("D");
  }
  void HandleT() {
    if (m_digitsPending) FailDuration();
    m_number = 0;
    m_scale = 1;
    m_componentSeen = false;
    m_digitsAllowed = true;
    m_allowed = "HM.S";
  }
  void HandleH() {
    m_hours = TakeNumber();
    m_componentSeen = true;
    m_digitsAllowed = true;
    Remove("H");
  }
  void HandleM() {
    m_minutes = TakeNumber();
    m_componentSeen = true;
    m_digitsAllowed = true;
    Remove("HM");
  }
  void HandleDot() {
    m_integerSeconds = TakeNumber();
    m_inFraction = true;
    m_digitsAllowed = true;
    Remove("HM.");
  }
  void HandleS() {
    std::uint64_t const scale = m_scale;
    std::uint32_t const number = TakeNumber();
    if (m_inFraction) {
      m_seconds = m_integerSeconds;
      if (scale > 1000000) {
        throw DurationError(
            "Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond precision.");
      }
      m_microseconds = static_cast<std::uint32_t>((1000000 / scale) * number);
    } else {
      m_seconds = number;
    }
    m_componentSeen = true;
    m_inFraction = false;
    m_digitsAllowed = false;
    m_allowed.clear();
  }
  void AccumulateInteger(unsigned digit) {
    m_digitsPending = true;
    std::uint64_t const next = std::uint64_t(m_number) * 10 + digit;
    if (next > 0xFFFFFFFFull) FailOverflow();
    m_number = static_cast<std::uint32_t>(next);
    // The scale only counts digits up to the point where the precision check fails.
    if (m_scale <= 1000000000ull) m_scale *= 10;
  }

  std::string m_allowed;
  bool m_digitsAllowed = false;
  bool m_digitsPending = false;
  bool m_componentSeen = false;
  bool m_inFraction = false;
  bool m_negative = false;
  std::uint32_t m_number = 0;
  std::uint64_t m_scale = 1;
  std::uint32_t m_integerSeconds = 0;
  std::optional<std::uint32_t> m_days, m_hours, m_minutes, m_seconds, m_microseconds;
};

}  // namespace

TimeInterval XMLDurationToTimeInterval(UStringRef<UTF8> const& text) {
  return XMLDurationParser().ParseDuration(text);
}

AutoUString<UTF8> DateRecordToXMLDate(DateRecord const& date) {
  return Owned(Padded(date.year, 4) + "-" + Padded(static_cast<unsigned>(date.month), 2) + "-" +
               Padded(date.day, 2));
}

namespace {

// A fixed field of a date or time text; anything but digits makes the text invalid.
std::uint32_t Field(UStringRef<UTF8> const& text, std::size_t from, std::size_t count) {
  try {
    return ReadAsciiDecimalNumeral(ConstData(text.substr(from, count)));
  } catch (NotANumeral const&) {
    throw InvalidDateTimeString();
  } catch (NumeralTooLarge const&) {
    throw InvalidDateTimeString();
  }
}

}  // namespace

DateRecord XMLDateToDateRecord(UStringRef<UTF8> const& text) {
  if (text.size() < 10) throw InvalidDateTimeString();
  DateRecord date;
  date.year = Field(text, 0, 4);
  date.month = static_cast<Month>(Field(text, 5, 2));
  date.day = static_cast<std::uint8_t>(Field(text, 8, 2));
  return date;
}

AutoUString<UTF8> TimeOfDayToXMLTime(TimeOfDay const& time) {
  return Owned(Padded(time.hour, 2) + ":" + Padded(time.minute, 2) + ":" + Padded(time.second, 2));
}

AutoUString<UTF8> InstantToXMLDateTime(Instant instant) {
  return InstantToXMLDateTime(instant, TimeZone::Local());
}

AutoUString<UTF8> InstantToXMLDateTime(Instant instant, TimeZone zone) {
  TimeObject const local(instant, zone);
  std::int32_t const east = zone.secondsEast;
  std::uint32_t const magnitude =
      east < 0 ? 0u - static_cast<std::uint32_t>(east) : static_cast<std::uint32_t>(east);
  std::string text(AsStringView(DateRecordToXMLDate(local.date).Ref()));
  text += "T";
  text += AsStringView(TimeOfDayToXMLTime(local.time).Ref());
  text += east < 0 ? "-" : "+";
  text += Padded(magnitude / 3600, 2) + ":" + Padded(magnitude / 60 % 60, 2);
  return Owned(text);
}

Instant XMLDateTimeToInstant(UStringRef<UTF8> const& text) {
  return XMLDateTimeToInstant(text, TimeZone::Local());
}

Instant XMLDateTimeToInstant(UStringRef<UTF8> const& text, TimeZone localZone) {
  if (!text.empty() && text.front() == '-') throw InvalidDateTimeNegativeYear();
  if (text.size() < 19) throw InvalidDateTimeString();
  DateRecord date;
  date.year = Field(text, 0, 4);
  std::uint32_t const month = Field(text, 5, 2);
  if (month < 1 || month > 12) throw InvalidDateTimeString();
  date.month = static_cast<Month>(month);
  std::uint32_t const day = Field(text, 8, 2);
  std::uint32_t const hour = Field(text, 11, 2);
  std::uint32_t const minute = Field(text, 14, 2);
  std::uint32_t const second = Field(text, 17, 2);
  // Out-of-range fields would silently name another moment.
  if (day < 1 || day > DaysIn(date.month, DateRecord::IsLeapYear(date.year)) || hour > 23 || minute > 59 ||
      second > 59) {
    throw InvalidDateTimeString();
  }
  date.day = static_cast<std::uint8_t>(day);
  DateRecord const epoch{1, Month::January, 1970};
  std::int64_t const days = static_cast<std::int64_t>(date.AbsoluteDay()) - epoch.AbsoluteDay();
  std::int64_t result = days * kDay + hour * kHour + minute * kMinute + second * kSecond;

  UStringRef<UTF8> rest = text.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    std::size_t count = 0;
    while (count < rest.size() && rest[count] != '-' && rest[count] != '+' && rest[count] != 'Z') ++count;
    if (count > 0) {
      std::size_t const used = count < 7 ? count : 7;
      double const n = Field(rest, 0, used);
      double scale = 1;
      for (std::size_t i = 0; i < used; ++i) scale *= 10;
      result += static_cast<std::int64_t>(n / scale * 1000000.0);
      rest.remove_prefix(count);
    }
  }
  if (rest.Contains('Z') || rest.Contains(UTF8Ref("+00:00")) || rest.Contains(UTF8Ref("-00:00"))) {
    return Instant(result);
  }
  if ((rest.Contains('+') || rest.Contains('-')) && rest.size() == 6) {
    std::int64_t const offset = (Field(rest, 1, 2) * 3600 + Field(rest, 4, 2) * 60) * kSecond;
    return Instant(rest.front() == '+' ? result - offset : result + offset);
  }
  return Instant(result - localZone.secondsEast * kSecond);
}
