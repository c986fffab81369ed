/*
 * Turns property lists in their XML form into CF objects, and CF objects back into that text.
 * Reading is a recursive descent over the caller's bytes: one cursor moves forward, and each
 * element is consumed through its end tag before its owned value is handed back. A fault travels
 * inside as XMLFault with its line number, becomes the parser's exception with a description in
 * CreatePropertyListFromXML, and loses that description in the two entry points that demand a
 * dictionary or an array. Data in the binary form goes to the binary reader before any XML is
 * parsed. The writer walks a value recursively and appends to one string; its calendar arithmetic
 * is the inverse of the reader's.
 */
#include "Platform/PropertyListXML.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Core/Bytes.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "Platform/UTF8Text.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";
// The 11323 days between the two epochs, in seconds. CF times count from 2001, the calendar
// functions here from 1970: Date subtracts this and DateText adds it.
constexpr std::int64_t kSecondsFrom2001To1970 = 978307200;
constexpr std::int64_t kSecondsPerDay = 86400;
// Bounds the years Date accepts on both sides of zero. 300000 years come to about 9.5e12 seconds,
// inside the 1e13 that DateText allows.
constexpr std::int64_t kLatestYear = 300000;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day falls at the end of its year and needs no
  // special case; January and February belong to the year before.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yearOfEra 399, which keeps yearOfEra within 0 to 399.
  std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
  auto const yearOfEra = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31
  // for April, 61 for May.
  unsigned const dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080;
  // 584388 + 135080 - 719468 is 0.
  return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, passing through the same March-based years. Day 0 gives era 4,
// dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10, which is January 1; the year is then
// raised by one to 1970 because January belongs to the following calendar year.
CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
  auto const dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far before dividing by 365; without these corrections the
  // last days of a leap cycle would be counted into the next year.
  unsigned const yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned const dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned const mp = (5 * dayOfYear + 2) / 153;
  unsigned const day = dayOfYear - (153 * mp + 2) / 5 + 1;
  unsigned const month = mp < 10 ? mp + 3 : mp - 9;
  return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table. Date tests the month's range earlier in
// the same condition, so the order of those tests matters.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

std::string_view Trim(std::string_view text) {
  auto const first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// Bytes from 0x80 up count as name bytes, so a name with non-ASCII letters is read whole and then
// refused as an unknown element, instead of breaking off in the middle of a character.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// Gives -1 for whatever is outside the alphabet, including "=" and white space, which Data handles
// before it calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Names and keys from the document as a fault's description shows them: printable ASCII, any
// other byte as "\xNN", and no more than a line's worth.
std::string Shown(std::string_view text) {
  // Counts bytes of the input, not characters. Cutting inside a multi-byte character does no harm,
  // because its bytes are written as escapes and the description stays ASCII whatever the document
  // holds.
  constexpr std::size_t kLimit = 40;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < kLimit; ++i) {
    auto const c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (text.size() > kLimit) shown += "...";
  return shown;
}

// A fault of the document; the reader turns it into the parser's error description.
struct XMLFault {
  std::string message;
};

// Reads one document per object. m_at never passes the end of m_text, which the substr in LooksAt
// relies on. Names are views into the caller's bytes, so those bytes must outlive the reader; text
// contents are copied, because entities and comments change them.
class XMLReader {
 public:
  explicit XMLReader(std::string_view text) : m_text(text) {}

  // Accepts a value inside <plist> as well as a bare value such as <dict> at the top. Both start
  // at depth 1, so the wrapper does not count toward the nesting limit. After the value only white
  // space and comments may follow.
  AutoCFPropertyList Document() {
    if (m_text.size() > kMaximumPropertyListBytes)
      Fail("the property list is larger than the " + std::to_string(kMaximumPropertyListBytes) +
           " bytes the reader accepts");
    // A UTF-8 byte order mark is stepped over, as it would otherwise fail the test for "<".
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_at = 3;
    SkipMisc(true);
    if (AtEnd()) Fail("the property list is empty");
    Expect('<');
    std::string_view const name = Name();
    AutoCFPropertyList value;
    if (name == "plist") {
      if (Attributes()) Fail("the element <plist> holds no value");
      SkipMisc(false);
      Expect('<');
      value = Value(Name(), 1);
      SkipMisc(false);
      Close("plist");
    } else {
      value = Value(name, 1);
    }
    SkipMisc(false);
    if (!AtEnd()) Fail("there is text after the property list");
    return value;
  }

 private:
  [[noreturn]] void Fail(std::string const& what) const {
    // The line is counted only when a fault occurs, by going over the text up to the cursor, so
    // reading carries no line counter.
    std::size_t line = 1;
    for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i) line += m_text[i] == '\n';
    throw XMLFault{what + " (line " + std::to_string(line) + ")"};
  }

  bool AtEnd() const { return m_at >= m_text.size(); }
  bool LooksAt(std::string_view what) const { return m_text.substr(m_at, what.size()) == what; }

  void Expect(char c) {
    if (AtEnd()) Fail("the text ends too early");
    if (m_text[m_at] != c) Fail(std::string("expected \"") + c + "\"");
    ++m_at;
  }

  void SkipWhiteSpace() {
    while (!AtEnd() && kWhiteSpace.find(m_text[m_at]) != std::string_view::npos) ++m_at;
  }

  // Moves past the next `terminator`; a document that ends first is refused.
  void SkipPast(std::string_view terminator, char const* what) {
    auto const found = m_text.find(terminator, m_at);
    if (found == std::string_view::npos) Fail(std::string(what) + " is not closed");
    m_at = found + terminator.size();
  }

  // White space, comments and, in the prolog, processing instructions and the document type.
  void SkipMisc(bool prolog) {
    for (;;) {
      SkipWhiteSpace();
      if (LooksAt("<!--")) {
        SkipPast("-->", "a comment");
      } else if (prolog && LooksAt("<?")) {
        SkipPast("?>", "a processing instruction");
      } else if (prolog && LooksAt("<!DOCTYPE")) {
        SkipDocumentType();
      } else {
        return;
      }
    }
  }

  // The document type is skipped whole, internal declarations included: the reader never
  // expands an entity a document declares.
  void SkipDocumentType() {
    // A ">" inside the brackets ends an internal declaration, not the document type. In <!DOCTYPE
    // plist [<!ENTITY a "b">]> the first ">" is passed over with brackets at 1 and the second one
    // ends the skip.
    std::size_t brackets = 0;
    // Starts behind the nine bytes of "<!DOCTYPE", which SkipMisc has just matched.
    for (m_at += 9; !AtEnd(); ++m_at) {
      char const c = m_text[m_at];
      if (c == '[') ++brackets;
      if (c == ']' && brackets > 0) --brackets;
      if (c == '>' && brackets == 0) {
        ++m_at;
        return;
      }
    }
    Fail("the document type is not closed");
  }

  std::string_view Name() {
    std::size_t const start = m_at;
    while (!AtEnd() && IsNameByte(m_text[m_at])) ++m_at;
    // Refusing an empty name also catches an end tag where a value is expected: in <plist></plist>
    // the cursor stands on "/" here.
    if (m_at == start) Fail("expected an element name");
    return m_text.substr(start, m_at - start);
  }

  // Skips the attributes of a start tag; true when the tag closes itself ("/>").
  bool Attributes() {
    for (;;) {
      SkipWhiteSpace();
      if (AtEnd()) Fail("a tag is not closed");
      char const c = m_text[m_at];
      if (c == '>') {
        ++m_at;
        return false;
      }
      if (c == '/') {
        ++m_at;
        Expect('>');
        return true;
      }
      Name();
      SkipWhiteSpace();
      Expect('=');
      SkipWhiteSpace();
      if (AtEnd() || (m_text[m_at] != '"' && m_text[m_at] != '\'')) Fail("expected a quoted attribute value");
      char const quote = m_text[m_at++];
      // Looks for the same quote that opened the value, so the other quote, ">" and "/" may stand
      // inside it. The value itself is dropped; no attribute affects the result.
      auto const end = m_text.find(quote, m_at);
      if (end == std::string_view::npos) Fail("an attribute value is not closed");
      m_at = end + 1;
    }
  }

  // After "<": the end tag of `name`.
  void Close(std::string_view name) {
    // Takes the "<" itself, so callers must leave the cursor in front of it. White space is
    // allowed after the name but not before it: "</dict >" passes and "</ dict>" does not.
    Expect('<');
    Expect('/');
    if (Name() != name) Fail("expected </" + Shown(name) + ">");
    SkipWhiteSpace();
    Expect('>');
  }

  void Entity(std::string& text) {
    auto const end = m_text.find(';', m_at);
    // The cursor is on the "&". The limit keeps a stray "&" from taking a distant ";" as its end,
    // and still leaves room for the longest plain reference, "&#x10FFFF;".
    if (end == std::string_view::npos || end - m_at > 12) Fail("an entity reference is not closed");
    std::string_view const name = m_text.substr(m_at + 1, end - m_at - 1);
    m_at = end + 1;
    if (name == "amp") return void(text += '&');
    if (name == "lt") return void(text += '<');
    if (name == "gt") return void(text += '>');
    if (name == "quot") return void(text += '"');
    if (name == "apos") return void(text += '\'');
    if (name.size() >= 2 && name[0] == '#') {
      bool const hex = name[1] == 'x';
      std::string_view const digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      auto const [rest, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // Zero, the surrogates and values above 0x10FFFF are no characters a string could carry, so
      // they are refused before AppendUTF8 sees them. "&#x41;" gives 0x41 and appends "A".
      bool const scalar = code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
      if (!digits.empty() && error == std::errc() && rest == digits.data() + digits.size() && scalar) {
        return AppendUTF8(text, char32_t(code));
      }
      Fail("a character reference does not name a character");
    }
    Fail("unknown entity \"&" + Shown(name) + ";\"");
  }

  // The text of an element up to its end tag, entities expanded; comments are skipped and
  // character data sections taken as they are.
  std::string Text(std::string_view name) {
    std::string text;
    for (;;) {
      auto const next = m_text.find_first_of("<&", m_at);
      if (next == std::string_view::npos) Fail("the element <" + Shown(name) + "> is not closed");
      // Takes the run up to the next markup in one piece. Pieces around a comment join up:
      // "a<!--x-->b" reads as "ab".
      text.append(m_text.substr(m_at, next - m_at));
      m_at = next;
      if (m_text[m_at] == '&') {
        Entity(text);
      } else if (LooksAt("<![CDATA[")) {
        m_at += 9;
        auto const end = m_text.find("]]>", m_at);
        if (end == std::string_view::npos) Fail("a character data section is not closed");
        text.append(m_text.substr(m_at, end - m_at));
        m_at = end + 3;
      } else if (LooksAt("<!--")) {
        SkipPast("-->", "a comment");
      } else if (LooksAt("</")) {
        Close(name);
        // Checked on the assembled text rather than on each piece, so plain runs, sections and
        // references are all covered before a string object is made from it.
        if (!IsWellFormedUTF8(text)) Fail("the text of <" + Shown(name) + "> is not UTF-8");
        return text;
      } else {
        Fail("the element <" + Shown(name) + "> holds an element");
      }
    }
  }

  std::string ElementText(std::string_view name, bool empty) { return empty ? std::string() : Text(name); }

  // After "<name": the rest of the element and the value it gives.
  AutoCFPropertyList Value(std::string_view name, std::size_t depth) {
    // The attributes must be consumed before the name is looked at, since this also decides
    // whether the element closed itself. For <string/> ElementText then gives an empty string
    // without looking for an end tag.
    bool const empty = Attributes();
    if (name == "dict") return AutoCFPropertyList(Dictionary(empty, depth));
    if (name == "array") return AutoCFPropertyList(Array(empty, depth));
    if (name == "string") return AutoCFPropertyList(MakeCFString(UTF8Ref(ElementText(name, empty))));
    if (name == "integer") return AutoCFPropertyList(Integer(ElementText(name, empty)));
    if (name == "real") return AutoCFPropertyList(Real(ElementText(name, empty)));
    if (name == "date") return AutoCFPropertyList(Date(ElementText(name, empty)));
    if (name == "data") return AutoCFPropertyList(Data(ElementText(name, empty)));
    if (name == "true" || name == "false") {
      // <true></true> is accepted like <true/>. Calling Text is what consumes the end tag, so it
      // is needed even though its result is only tested for being blank.
      if (!empty && !Trim(Text(name)).empty()) Fail("the element <" + Shown(name) + "> holds text");
      return AutoCFPropertyList(MakeCFBoolean(name == "true"));
    }
    Fail("unknown element <" + Shown(name) + ">");
  }

  // Called by Dictionary and Array before they read their contents, which bounds the recursion
  // through Value and so the use of the stack. Values that are not containers need no test, as
  // they go no deeper.
  void Deeper(std::size_t depth) const {
    if (depth >= kMaximumPropertyListDepth) Fail("the property list nests deeper than the reader accepts");
  }

  AutoCFDictionary Dictionary(bool empty, std::size_t depth) {
    Deeper(depth);
    std::vector<CFDictionaryObject::Entry> entries;
    // The entries' references are released if the document turns out faulty.
    struct Releaser {
      std::vector<CFDictionaryObject::Entry>& entries;
      ~Releaser() {
        for (CFDictionaryObject::Entry const& entry : entries) {
          CFRelease(entry.key);
          CFRelease(entry.value);
        }
      }
    } releaser{entries};
    while (!empty) {
      SkipMisc(false);
      if (LooksAt("</")) {
        Close("dict");
        break;
      }
      Expect('<');
      if (Name() != "key") Fail("expected <key> in a dictionary");
      std::string key = ElementText("key", Attributes());
      SkipMisc(false);
      if (LooksAt("</")) Fail("the key \"" + Shown(key) + "\" has no value");
      Expect('<');
      AutoCFPropertyList value = Value(Name(), depth + 1);
      AutoCFString keyObject = MakeCFString(UTF8Ref(key));
      // The entry holds plain pointers. The owners let go only after push_back has succeeded; if
      // it throws, they still release the key and the value, and afterwards the releaser does.
      entries.push_back({keyObject.get(), value.get()});
      keyObject.release();
      value.release();
    }
    // Of two equal keys the later one stays, as when a dictionary is made from pairs.
    std::vector<CFDictionaryObject::Entry> displaced;
    // Frees the pairs that lost to a later equal key, on the normal way out as well as when an
    // exception passes through.
    struct DisplacedReleaser {
      std::vector<CFDictionaryObject::Entry>& displaced;
      ~DisplacedReleaser() {
        for (CFDictionaryObject::Entry const& entry : displaced) {
          CFRelease(entry.key);
          CFRelease(entry.value);
        }
      }
    } displacedReleaser{displaced};
    CFDictionaryObject::Arrange(entries, displaced);
    AutoCFDictionary dictionary(new CFDictionaryObject(std::move(entries)));
    // The dictionary now owns the references. Emptying the vector leaves the releaser nothing to
    // do; otherwise it could release them a second time.
    entries.clear();
    return dictionary;
  }

  AutoCFArray Array(bool empty, std::size_t depth) {
    Deeper(depth);
    std::vector<CFTypeRef> elements;
    // Holds the elements read so far, so that a fault in a later one, thrown from deep inside
    // Value, does not leak the earlier ones.
    struct Releaser {
      std::vector<CFTypeRef>& elements;
      ~Releaser() {
        for (CFTypeRef element : elements) CFRelease(element);
      }
    } releaser{elements};
    while (!empty) {
      SkipMisc(false);
      if (LooksAt("</")) {
        Close("array");
        break;
      }
      Expect('<');
      AutoCFPropertyList value = Value(Name(), depth + 1);
      elements.push_back(value.release());
    }
    AutoCFArray array(new CFArrayObject(std::move(elements)));
    elements.clear();
    return array;
  }

  AutoCFNumber Integer(std::string_view text) {
    text = Trim(text);
    bool const negative = !text.empty() && text[0] == '-';
    // The sign comes off before the base is determined, so "-0x10" reads as -16. A second sign is
    // refused, because the unsigned parser takes none.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    // On overflow the parser still moves past all the digits, so the test below can tell a numeral
    // that is too large from one with other text behind it.
    auto const [rest, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error == std::errc::invalid_argument || rest != text.data() + text.size()) {
      Fail("an integer is not a numeral");
    }
    // Property lists hold unsigned 64-bit values as well as signed ones: a number reads from the
    // smallest signed value up to the largest unsigned one, where the numeral reader stops.
    std::uint64_t const smallestMagnitude = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
    if (error == std::errc::result_out_of_range || (negative && magnitude > smallestMagnitude)) {
      Fail("an integer is out of range");
    }
    if (!negative) return AutoCFNumber(new CFNumberObject(CFNumberObject::FromUnsigned(), magnitude));
    // The negation goes through unsigned arithmetic, where the smallest value does not overflow.
    auto const value = static_cast<std::int64_t>(0 - magnitude);
    // For -9223372036854775808 the magnitude is 2^63; subtracting it from 0 gives the same bits,
    // which as a signed value are the smallest one.
    return MakeCFNumber(static_cast<long long>(value));
  }

  AutoCFNumber Real(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    double value = 0;
    // Signs are taken above, so that "+" (which the number parser refuses) reads like "-".
    if (text.empty() || text[0] == '-' || text[0] == '+') Fail("a real is not a number");
    // The number parser also takes "nan" and "infinity", so what RealText writes for such values
    // reads back once the sign is removed.
    auto const [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || rest != text.data() + text.size()) Fail("a real is not a number");
    return MakeCFNumber(negative ? -value : value);
  }

  // "YYYY-MM-DDTHH:MM:SSZ", with an optional "-" before the year, more year digits and a
  // fraction of the second, so that every date the writer makes reads back.
  AutoCFDate Date(std::string_view text) {
    text = Trim(text);
    std::size_t at = 0;
    // Reads between minimum and maximum digits and stops at the maximum, leaving any further digit
    // for the next separator to refuse. No caller asks for more than nine digits, so the value
    // cannot overflow.
    auto number = [&](std::size_t minimum, std::size_t maximum) {
      std::size_t const start = at;
      std::int64_t value = 0;
      while (at < text.size() && at - start < maximum && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
      }
      if (at - start < minimum) Fail("a date does not have the form YYYY-MM-DDTHH:MM:SSZ");
      return value;
    };
    auto separator = [&](char c) {
      if (at >= text.size() || text[at] != c) Fail("a date does not have the form YYYY-MM-DDTHH:MM:SSZ");
      ++at;
    };
    bool const before = !text.empty() && text[0] == '-';
    at = before ? 1 : 0;
    std::int64_t year = number(4, 6);
    if (before) year = -year;
    separator('-');
    auto const month = static_cast<unsigned>(number(2, 2));
    separator('-');
    auto const day = static_cast<unsigned>(number(2, 2));
    separator('T');
    std::int64_t const hour = number(2, 2);
    separator(':');
    std::int64_t const minute = number(2, 2);
    separator(':');
    std::int64_t const second = number(2, 2);
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
      ++at;
      std::size_t const start = at;
      std::int64_t const digits = number(1, 9);
      // Divides by the number of digits actually read, so leading zeros count: ".05" is 5 / 100
      // and ".250000" is 250000 / 1000000.
      fraction = double(digits) / std::pow(10.0, double(at - start));
    }
    separator('Z');
    if (at != text.size()) Fail("a date does not have the form YYYY-MM-DDTHH:MM:SSZ");
    // The writer's bound on dates, so that every date read can be written again.
    if (year > kLatestYear || year < -kLatestYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
      Fail("a date names no day or time");
    }
    std::int64_t const seconds =
        DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // The epochs are subtracted as whole numbers and the fraction is added last, which keeps
    // rounding to one step. 1970-01-01T00:00:00Z gives -978307200.
    return AutoCFDate(new CFDateObject(double(seconds - kSecondsFrom2001To1970) + fraction));
  }

  AutoCFData Data(std::string_view text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char c : text) {
      if (kWhiteSpace.find(c) != std::string_view::npos) continue;
      if (c == '=') {
        ++padding;
        continue;
      }
      int const value = Base64Value(c);
      if (value < 0 || padding > 0) Fail("data is not base64");
      // Gathers six bits per character; four characters fill 24 bits, which leave as three bytes.
      // Only white space and more "=" may follow a "=".
      bits = (bits << 6) | std::uint32_t(value);
      if (++count == 4) {
        bytes.push_back(static_cast<unsigned char>(bits >> 16));
        bytes.push_back(static_cast<unsigned char>(bits >> 8));
        bytes.push_back(static_cast<unsigned char>(bits));
        bits = 0;
        count = 0;
      }
    }
    // A single left-over character holds six bits, too few for a byte. Padding may be left out
    // altogether, but where it is present it must complete the group of four.
    if (count == 1 || padding > 2 || (padding > 0 && (count + padding) % 4 != 0)) Fail("data is not base64");
    // Two characters hold 12 bits, of which the upper 8 count: "TQ==" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 is 77. Three hold 18 bits and give two bytes, so "TWE=" becomes 77 and 97.
    if (count == 2) bytes.push_back(static_cast<unsigned char>(bits >> 4));
    if (count == 3) {
      bytes.push_back(static_cast<unsigned char>(bits >> 10));
      bytes.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return AutoCFData(new CFDataObject(std::move(bytes)));
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

// Builds the whole text in m_text. Document starts it afresh and moves it out at the end; if a
// value cannot be written, the exception leaves and no partial text is returned.
class XMLWriter {
 public:
  std::string Document(CFTypeRef value) {
    m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    Value(value, 0);
    m_text += "</plist>\n";
    return std::move(m_text);
  }

 private:
  void Indent(std::size_t depth) { m_text.append(depth, '\t'); }

  void Escaped(std::string const& text) {
    for (char c : text) {
      switch (c) {
        case '&':
          m_text += "&amp;";
          break;
        case '<':
          m_text += "&lt;";
          break;
        case '>':
          m_text += "&gt;";
          break;
        default:
          m_text += c;
      }
    }
  }

  // The caller passes escape as false only for text made here from numbers, dates and base64,
  // which contains none of the characters Escaped replaces.
  void Element(std::size_t depth, char const* name, std::string const& text, bool escape) {
    Indent(depth);
    m_text += '<';
    m_text += name;
    m_text += '>';
    if (escape) {
      Escaped(text);
    } else {
      m_text += text;
    }
    m_text += "</";
    m_text += name;
    m_text += ">\n";
  }

  static std::string RealText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-infinity" : "+infinity";
    char buffer[32];
    // Without a precision to_chars writes the shortest digits that read back as the same double,
    // so reals survive a round trip; 32 bytes are enough for that form.
    auto const result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
  }

  static std::string DateText(double absoluteTime) {
    // Far beyond every instant the system holds, and where the year would not read back.
    if (!(std::fabs(absoluteTime) < 1e13)) throw CFPropertyListCreateXMLDataFailed();
    // Whole seconds and the fraction are taken apart exactly, so that the reader, which adds
    // them again, gets the same double back wherever a microsecond is finer than its spacing.
    double const whole = std::floor(absoluteTime);
    auto microseconds = static_cast<std::int64_t>(std::llround((absoluteTime - whole) * 1e6));
    std::int64_t seconds = static_cast<std::int64_t>(whole) + kSecondsFrom2001To1970;
    // A fraction such as 0.9999997 rounds up to a full million, which would not fit six digits; it
    // is carried into the seconds before the day is worked out.
    if (microseconds == 1000000) {
      microseconds = 0;
      ++seconds;
    }
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Division truncates toward zero, so instants before 1970 need a day borrowed: -1 second gives
    // day 0 and rest -1, corrected to day -1 and rest 86399, which is 23:59:59.
    if (rest < 0) {
      rest += kSecondsPerDay;
      --days;
    }
    CivilDate const date = CivilFromDays(days);
    char buffer[64];
    std::int64_t const year = date.year < 0 ? -date.year : date.year;
    // The sign is written apart from the year because the width of four would count it: year -5
    // must come out as "-0005", as Date requires four digits after the sign.
    int length = std::snprintf(buffer, sizeof buffer, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                               date.year < 0 ? "-" : "", static_cast<long long>(year), date.month, date.day,
                               static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                               static_cast<long long>(rest % 60));
    std::string text(buffer, std::size_t(length));
    if (microseconds != 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(microseconds));
      text.append(buffer, std::size_t(length));
    }
    return text + "Z";
  }

  // Values nest no deeper than their makers let them; those read from outside input are bounded
  // by the reader.
  void Value(CFTypeRef value, std::size_t depth) {
    if (value == nullptr) throw CFPropertyListCreateXMLDataFailed();
    switch (value->Kind()) {
      case CFKind::String:
        return Element(depth, "string", static_cast<CFStringRef>(value)->Text(), true);
      case CFKind::Number: {
        auto const number = static_cast<CFNumberRef>(value);
        if (number->IsReal()) return Element(depth, "real", RealText(number->Real()), false);
        if (number->IsUnsigned()) return Element(depth, "integer", std::to_string(number->Unsigned()), false);
        return Element(depth, "integer", std::to_string(number->Integer()), false);
      }
      case CFKind::Boolean:
        Indent(depth);
        m_text += static_cast<CFBooleanRef>(value)->Value() ? "<true/>\n" : "<false/>\n";
        return;
      case CFKind::Date:
        return Element(depth, "date", DateText(static_cast<CFDateRef>(value)->AbsoluteTime()), false);
      case CFKind::Data: {
        auto const& bytes = static_cast<CFDataRef>(value)->Bytes();
        return Element(depth, "data", Base64Encode(ConstData(bytes.data(), bytes.data() + bytes.size())),
                       false);
      }
      case CFKind::Array: {
        auto const& elements = static_cast<CFArrayRef>(value)->Elements();
        Indent(depth);
        if (elements.empty()) return void(m_text += "<array/>\n");
        m_text += "<array>\n";
        // The recursion has no limit of its own, so a value must not contain itself.
        for (CFTypeRef element : elements) Value(element, depth + 1);
        Indent(depth);
        m_text += "</array>\n";
        return;
      }
      case CFKind::Dictionary: {
        auto const& items = static_cast<CFDictionaryRef>(value)->Items();
        Indent(depth);
        if (items.empty()) return void(m_text += "<dict/>\n");
        m_text += "<dict>\n";
        for (auto const& [key, entry] : items) {
          Element(depth + 1, "key", key, true);
          Value(entry.value, depth + 1);
        }
        Indent(depth);
        m_text += "</dict>\n";
        return;
      }
      default:
        throw CFPropertyListCreateXMLDataFailed();
    }
  }

  std::string m_text;
};

// Gives a view of the data's own bytes, so the data must stay alive while it is read. Null gives
// an empty text, which Document refuses as an empty property list.
std::string_view PropertyListXMLTextOf(CFDataRef data) {
  if (data == nullptr) return std::string_view();
  auto const& bytes = data->Bytes();
  return std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

}  // namespace

AutoCFPropertyList CreatePropertyListFromXML(CFDataRef data, CFOptionFlags) {
  // Lists are read in either form, whichever the data holds, as the files of the platform come.
  if (IsBinaryPropertyList(data)) return CreatePropertyListFromBinary(data);
  try {
    return XMLReader(PropertyListXMLTextOf(data)).Document();
  } catch (XMLFault const& fault) {
    // The message can be made into a string without a further check: it consists of fixed ASCII
    // text, numbers, and pieces of the document that went through Shown.
    throw CFPropertyListCreateFromXMLDataFailed(MakeCFString(UTF8Ref(fault.message)));
  }
}

namespace {

// A property list that must be of one kind; any fault raises Failure, which carries nothing.
template <typename Owner, typename Failure>
Owner CreateFromXMLData(CFDataRef data, CFOptionFlags options) {
  using Object = std::remove_cv_t<std::remove_pointer_t<typename Owner::Ref>>;
  AutoCFPropertyList value;
  try {
    value = CreatePropertyListFromXML(data, options);
  } catch (CFPropertyListCreateFromXMLDataFailed const&) {
    throw Failure();
  }
  // The cast below is unchecked, so the kind must be compared first. On a mismatch the value's
  // owner releases it while Failure is thrown; on a match, release hands its reference to the new
  // owner.
  if (value->Kind() != Object::kKind) throw Failure();
  return Owner(static_cast<typename Owner::Ref>(value.release()));
}

}  // namespace

AutoCFDictionary DictionaryCreateFromXMLData(CFDataRef data, CFOptionFlags options) {
  return CreateFromXMLData<AutoCFDictionary, DictionaryCreateFromXMLDataFailed>(data, options);
}

AutoCFArray ArrayCreateFromXMLData(CFDataRef data, CFOptionFlags options) {
  return CreateFromXMLData<AutoCFArray, ArrayCreateFromXMLDataFailed>(data, options);
}

std::string MakePropertyListXMLText(CFTypeRef value) { return XMLWriter().Document(value); }

AutoCFData CreateXMLDataFromPropertyList(CFTypeRef value) {
  std::string const text = MakePropertyListXMLText(value);
  // Copies the text byte for byte, without a terminating zero.
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return AutoCFData(new CFDataObject(std::vector<unsigned char>(p, p + text.size())));
}
