#include "Platform/PropertyListBinary.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListXML.h"
#include "Platform/UTF8Text.h"

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// Object markers: the high four bits name the kind, the low four a size or a count.
constexpr unsigned kFalse = 0x08;
constexpr unsigned kTrue = 0x09;
constexpr unsigned kInteger = 0x1;
constexpr unsigned kReal = 0x2;
constexpr unsigned kDate = 0x33;
constexpr unsigned kData = 0x4;
constexpr unsigned kASCII = 0x5;
constexpr unsigned kUTF16 = 0x6;
constexpr unsigned kArray = 0xA;
constexpr unsigned kDictionary = 0xD;
// A count of 15 or more follows the marker as an integer object.
constexpr unsigned kCountFollows = 0xF;

struct Fault {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw Fault{std::move(message)}; }

class Reader {
 public:
  explicit Reader(std::vector<unsigned char> const& bytes) : m_bytes(bytes) {}

  AutoCFPropertyList Document() {
    std::size_t const size = m_bytes.size();
    if (size > kMaximumPropertyListBytes) {
      Fail("the property list is larger than the " + std::to_string(kMaximumPropertyListBytes) +
           " bytes the reader accepts");
    }
    if (size < kHeaderSize + kTrailerSize ||
        std::memcmp(m_bytes.data(), kBinaryPropertyListMagic.data(), kHeaderSize) != 0) {
      Fail("the data is too short or lacks the binary property list header");
    }
    std::size_t const trailer = size - kTrailerSize;
    m_offsetSize = m_bytes[trailer + 6];
    m_referenceSize = m_bytes[trailer + 7];
    std::uint64_t const count = Unsigned(trailer + 8, 8);
    std::uint64_t const top = Unsigned(trailer + 16, 8);
    std::uint64_t const table = Unsigned(trailer + 24, 8);
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8) {
      Fail("the trailer names an offset or reference size other than 1 to 8 bytes");
    }
    // The table lies between the objects and the trailer and holds one offset per object.
    if (table < kHeaderSize || table > trailer || count == 0 || count > (trailer - table) / m_offsetSize) {
      Fail("the offset table or the object count lies outside the data");
    }
    if (top >= count) Fail("the top object is not in the offset table");
    m_table = std::size_t(table);
    m_count = std::size_t(count);
    m_slots.assign(m_count, Slot{nullptr, 0, 0, State::Unread});
    try {
      AutoCFPropertyList value(Object(std::size_t(top), 0));
      ReleaseDisplaced();
      return value;
    } catch (...) {
      ReleaseDisplaced();
      throw;
    }
  }

 private:
  enum class State : std::uint8_t { Unread, Reading, Made };

  // What the read knows of one object of the offset table; all zero bytes stand for an object
  // not read yet. A made object's value is held by the value being built, not by its slot.
  struct Slot {
    CFTypeRef made;
    // How many values the object unfolds into, and how deep it nests; both bounded below.
    std::uint32_t weight;
    std::uint16_t height;
    State state;
  };
  static_assert(kMaximumBinaryPropertyListObjects <= std::numeric_limits<std::uint32_t>::max());
  static_assert(kMaximumPropertyListDepth < std::numeric_limits<std::uint16_t>::max());

  // Pairs a later equal key pushed out of a dictionary: kept until the read ends, because
  // another container may still refer to the same objects through their slots.
  void ReleaseDisplaced() noexcept {
    for (CFDictionaryObject::Entry const& pair : m_displaced) {
      CFRelease(pair.key);
      CFRelease(pair.value);
    }
    m_displaced.clear();
  }

  // `width` bytes at `at`, most significant first; the caller has checked the bounds. The
  // widths writers use are spelt out, so that each becomes one load.
  std::uint64_t Unsigned(std::size_t at, std::size_t width) const {
    unsigned char const* const p = m_bytes.data() + at;
    switch (width) {
      case 1:
        return p[0];
      case 2:
        return std::uint64_t(p[0]) << 8 | p[1];
      case 4:
        return std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3];
      case 8:
        return std::uint64_t(p[0]) << 56 | std::uint64_t(p[1]) << 48 | std::uint64_t(p[2]) << 40 |
               std::uint64_t(p[3]) << 32 | std::uint64_t(p[4]) << 24 | std::uint64_t(p[5]) << 16 |
               std::uint64_t(p[6]) << 8 | p[7];
      default:
        break;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | p[i];
    return value;
  }

  // Fails unless `length` bytes from `at` lie among the objects, before the offset table.
  void Need(std::size_t at, std::uint64_t length) const {
    if (at > m_table || length > m_table - at) Fail("an object runs past the end of the objects");
  }

  // The count in the marker's low bits, or the integer object after it; moves `at` past it.
  std::uint64_t Count(unsigned low, std::size_t& at) const {
    if (low != kCountFollows) return low;
    Need(at, 1);
    unsigned const marker = m_bytes[at];
    if (marker >> 4 != kInteger || (marker & 0xF) > 3) Fail("an object's count is not an integer");
    std::size_t const width = std::size_t(1) << (marker & 0xF);
    Need(at + 1, width);
    std::uint64_t const count = Unsigned(at + 1, width);
    at += 1 + width;
    return count;
  }

  std::size_t Reference(std::size_t at) const {
    std::uint64_t const index = Unsigned(at, m_referenceSize);
    if (index >= m_count) Fail("an object refers to an object that does not exist");
    return std::size_t(index);
  }

  // The member's unfolded size joins its container's, whose total is bounded, and its height
  // raises the container's.
  void Weigh(std::uint64_t& total, std::size_t& height, std::size_t index) const {
    Slot const& member = m_slots[index];
    height = std::max(height, std::size_t(member.height) + 1);
    total += member.weight;
    if (total > kMaximumBinaryPropertyListObjects) {
      Fail("the property list unfolds into more than " + std::to_string(kMaximumBinaryPropertyListObjects) +
           " values");
    }
  }

  // The object as a new reference, which the caller owns. Values pass through the reader as
  // plain references: an owner around each would cost a call to release nothing at every step.
  CFTypeRef Object(std::size_t index, std::size_t depth) {
    Slot& slot = m_slots[index];
    if (slot.state == State::Made) {
      // A shared object nests as deep below this place as below the first one.
      if (depth + slot.height > kMaximumPropertyListDepth)
        Fail("the property list nests deeper than the reader accepts");
      return CFRetain(slot.made);
    }
    if (slot.state == State::Reading) Fail("an object contains itself");
    if (depth >= kMaximumPropertyListDepth) Fail("the property list nests deeper than the reader accepts");
    std::uint64_t const offset = Unsigned(m_table + index * m_offsetSize, m_offsetSize);
    if (offset < kHeaderSize || offset >= m_table) Fail("an object's offset lies outside the objects");
    slot.state = State::Reading;
    std::uint64_t weight = 1;
    std::size_t height = 1;
    CFTypeRef const value = Make(std::size_t(offset), depth, weight, height);
    // Make reads other slots but never moves the table, so `slot` still stands.
    slot.made = value;
    slot.weight = std::uint32_t(weight);
    slot.height = std::uint16_t(height);
    slot.state = State::Made;
    return value;
  }

  // A new reference to the object at `at`, which the caller owns.
  CFTypeRef Make(std::size_t at, std::size_t depth, std::uint64_t& weight, std::size_t& height) {
    unsigned const marker = m_bytes[at];
    unsigned const kind = marker >> 4;
    unsigned const low = marker & 0xF;
    ++at;
    if (marker == kFalse || marker == kTrue) return MakeCFBoolean(marker == kTrue).release();
    if (marker == kDate) {
      Need(at, 8);
      return new CFDateObject(std::bit_cast<double>(Unsigned(at, 8)));
    }
    switch (kind) {
      case kInteger:
        return Integer(at, low);
      case kReal:
        return new CFNumberObject(Real(at, low));
      case kData: {
        std::uint64_t const length = Count(low, at);
        Need(at, length);
        return MakeCFData(ConstData(m_bytes.data() + at, std::size_t(length))).release();
      }
      case kASCII: {
        std::uint64_t const length = Count(low, at);
        Need(at, length);
        return new CFStringObject(SingleByteText(m_bytes.data() + at, std::size_t(length)));
      }
      case kUTF16: {
        std::uint64_t const units = Count(low, at);
        if (units > m_table) Fail("a string runs past the end of the objects");
        Need(at, units * 2);
        return new CFStringObject(UTF16Text(at, std::size_t(units)));
      }
      case kArray:
        return Array(at, low, depth, weight, height);
      case kDictionary:
        return Dictionary(at, low, depth, weight, height);
      default:
        Fail("an object has a kind that property lists here do not hold");
    }
  }

  // Containers are read apart from the leaves, so that reading a leaf does not pay for the
  // containers' larger frames.
  __attribute__((noinline)) CFTypeRef Array(std::size_t at, unsigned low, std::size_t depth, std::uint64_t& weight,
                                            std::size_t& height) {
    std::uint64_t const count = Count(low, at);
    if (count > m_table) Fail("an array runs past the end of the objects");
    Need(at, count * m_referenceSize);
    std::vector<CFTypeRef> elements;
    elements.reserve(std::size_t(count));
    try {
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t const element = Reference(at + i * m_referenceSize);
        // Reserved above, so the push cannot fail and lose the reference.
        elements.push_back(Object(element, depth + 1));
        Weigh(weight, height, element);
      }
    } catch (...) {
      for (CFTypeRef element : elements) CFRelease(element);
      throw;
    }
    return new CFArrayObject(std::move(elements));
  }

  __attribute__((noinline)) CFTypeRef Dictionary(std::size_t at, unsigned low, std::size_t depth,
                                                 std::uint64_t& weight, std::size_t& height) {
    std::uint64_t const count = Count(low, at);
    if (count > m_table) Fail("a dictionary runs past the end of the objects");
    Need(at, count * 2 * m_referenceSize);
    // The pairs go into one array in the order they come; writers put the keys in order, so
    // that arranging them is mostly one look at each neighbour.
    std::vector<CFDictionaryObject::Entry> pairs;
    pairs.reserve(std::size_t(count));
    try {
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t const keyIndex = Reference(at + i * m_referenceSize);
        std::size_t const valueIndex = Reference(at + (count + i) * m_referenceSize);
        CFTypeRef const key = Object(keyIndex, depth + 1);
        CFTypeRef item = nullptr;
        // Until the pair is in the array, the key and the item are this loop's to release.
        try {
          if (key->Kind() != CFKind::String) Fail("a dictionary key is not a string");
          item = Object(valueIndex, depth + 1);
          Weigh(weight, height, keyIndex);
          Weigh(weight, height, valueIndex);
        } catch (...) {
          CFRelease(key);
          CFRelease(item);
          throw;
        }
        // Reserved above, so the push cannot fail and lose the pair.
        pairs.push_back({static_cast<CFStringRef>(key), item});
      }
      // Of two equal keys the later pair stays, as when a dictionary is made from pairs. The
      // pairs pushed out are kept until the read ends: another container may still refer to
      // the same objects through their slots.
      CFDictionaryObject::Arrange(pairs, m_displaced);
    } catch (...) {
      for (CFDictionaryObject::Entry const& pair : pairs) {
        CFRelease(pair.key);
        CFRelease(pair.value);
      }
      throw;
    }
    return new CFDictionaryObject(std::move(pairs));
  }

  // Bytes of a one-byte string: ASCII as it is, and bytes beyond it stand for the Latin-1
  // characters of their values. Eight bytes at a time are checked for a high bit.
  static std::string SingleByteText(unsigned char const* bytes, std::size_t length) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      high |= word;
    }
    for (; i < length; ++i) high |= bytes[i];
    if ((high & 0x8080808080808080u) == 0) return std::string(reinterpret_cast<char const*>(bytes), length);
    std::string text;
    text.reserve(2 * length);
    for (i = 0; i < length; ++i) AppendUTF8(text, bytes[i]);
    return text;
  }

  // A new reference to the number, which the caller owns.
  CFNumberRef Integer(std::size_t at, unsigned low) const {
    if (low > 4) Fail("an integer is wider than 16 bytes");
    std::size_t const width = std::size_t(1) << low;
    Need(at, width);
    if (width == 16) {
      // The wide form carries the unsigned values above the signed range, and may carry
      // negative ones sign-extended; numbers beyond 64 bits either way are not read.
      std::uint64_t const high = Unsigned(at, 8);
      std::uint64_t const value = Unsigned(at + 8, 8);
      if (high == 0) return new CFNumberObject(CFNumberObject::FromUnsigned(), value);
      if (high != ~std::uint64_t(0) || (value >> 63) == 0) Fail("an integer does not fit in 64 bits");
      return new CFNumberObject(std::bit_cast<std::int64_t>(value));
    }
    // Narrower than 8 bytes the value is unsigned; 8 bytes hold it in two's complement.
    return new CFNumberObject(std::bit_cast<std::int64_t>(Unsigned(at, width)));
  }

  double Real(std::size_t at, unsigned low) const {
    if (low == 2) {
      Need(at, 4);
      return double(std::bit_cast<float>(std::uint32_t(Unsigned(at, 4))));
    }
    if (low == 3) {
      Need(at, 8);
      return std::bit_cast<double>(Unsigned(at, 8));
    }
    Fail("a real is neither 4 nor 8 bytes wide");
  }

  std::string UTF16Text(std::size_t at, std::size_t units) const {
    std::string text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
      char32_t unit = char32_t(Unsigned(at + 2 * i, 2));
      if (unit < 0x80) {
        text += static_cast<char>(unit);
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) Fail("a string holds an unpaired surrogate");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        char32_t const next = i + 1 < units ? char32_t(Unsigned(at + 2 * (i + 1), 2)) : 0;
        if (next < 0xDC00 || next > 0xDFFF) Fail("a string holds an unpaired surrogate");
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
      AppendUTF8(text, unit);
    }
    return text;
  }

  std::vector<unsigned char> const& m_bytes;
  std::size_t m_offsetSize = 0;
  std::size_t m_referenceSize = 0;
  std::size_t m_table = 0;
  std::size_t m_count = 0;
  std::vector<Slot> m_slots;
  std::vector<CFDictionaryObject::Entry> m_displaced;
};

// ---------------------------------------------------------------------------------------------

class Writer {
 public:
  std::vector<unsigned char> Document(CFTypeRef value) {
    Assign(value);
    std::size_t const count = m_objects.size();
    m_referenceSize = Width(count);
    m_out.assign(kBinaryPropertyListMagic.begin(), kBinaryPropertyListMagic.end());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
      offsets.push_back(m_out.size());
      Write(index);
    }
    std::uint64_t const table = m_out.size();
    std::size_t const offsetSize = Width(table);
    for (std::uint64_t offset : offsets) Put(offset, offsetSize);
    m_out.insert(m_out.end(), 6, 0);
    m_out.push_back(static_cast<unsigned char>(offsetSize));
    m_out.push_back(static_cast<unsigned char>(m_referenceSize));
    Put(count, 8);
    Put(0, 8);
    Put(table, 8);
    return std::move(m_out);
  }

 private:
  static std::size_t Width(std::uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFF) return 4;
    return 8;
  }

  // A leaf's kind and content, by which equal leaves are written once.
  static std::string LeafKey(CFTypeRef value) {
    std::string key(1, static_cast<char>(value->Kind()));
    switch (value->Kind()) {
      case CFKind::String:
        return key + static_cast<CFStringRef>(value)->Text();
      case CFKind::Data: {
        auto const& bytes = static_cast<CFDataRef>(value)->Bytes();
        return key.append(bytes.begin(), bytes.end());
      }
      case CFKind::Boolean:
        return key + (static_cast<CFBooleanRef>(value)->Value() ? '1' : '0');
      case CFKind::Number: {
        auto const number = static_cast<CFNumberRef>(value);
        std::uint64_t const bits = number->IsReal()       ? std::bit_cast<std::uint64_t>(number->Real())
                                   : number->IsUnsigned() ? number->Unsigned()
                                                          : std::bit_cast<std::uint64_t>(number->Integer());
        key += number->IsReal() ? 'r' : number->IsUnsigned() ? 'u' : 'i';
        return key.append(reinterpret_cast<char const*>(&bits), sizeof bits);
      }
      case CFKind::Date: {
        std::uint64_t const bits = std::bit_cast<std::uint64_t>(static_cast<CFDateRef>(value)->AbsoluteTime());
        return key.append(reinterpret_cast<char const*>(&bits), sizeof bits);
      }
      default:
        throw CFPropertyListCreateXMLDataFailed();
    }
  }

  // The value's index: a container gets a new one before its members; an equal leaf shares one.
  std::size_t Assign(CFTypeRef value) {
    if (value == nullptr) throw CFPropertyListCreateXMLDataFailed();
    CFKind const kind = value->Kind();
    if (kind != CFKind::Array && kind != CFKind::Dictionary) {
      auto [place, added] = m_leaves.try_emplace(LeafKey(value), m_objects.size());
      if (added) {
        m_objects.push_back(value);
        m_members.emplace_back();
      }
      return place->second;
    }
    std::size_t const index = m_objects.size();
    m_objects.push_back(value);
    m_members.emplace_back();
    std::vector<std::size_t> members;
    if (kind == CFKind::Array) {
      for (CFTypeRef element : static_cast<CFArrayRef>(value)->Elements()) members.push_back(Assign(element));
    } else {
      auto const& items = static_cast<CFDictionaryRef>(value)->Items();
      for (auto const& [text, entry] : items) members.push_back(Assign(entry.key));
      for (auto const& [text, entry] : items) members.push_back(Assign(entry.value));
    }
    m_members[index] = std::move(members);
    return index;
  }

  void Put(std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) m_out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }

  void Marker(unsigned kind, std::uint64_t count) {
    if (count < kCountFollows) {
      m_out.push_back(static_cast<unsigned char>(kind << 4 | count));
      return;
    }
    m_out.push_back(static_cast<unsigned char>(kind << 4 | kCountFollows));
    PutInteger(count);
  }

  void PutInteger(std::uint64_t value) {
    std::size_t const width = Width(value);
    m_out.push_back(static_cast<unsigned char>(kInteger << 4 | std::countr_zero(width)));
    Put(value, width);
  }

  void Write(std::size_t index) {
    CFTypeRef const object = m_objects[index];
    switch (object->Kind()) {
      case CFKind::Boolean:
        m_out.push_back(static_cast<CFBooleanRef>(object)->Value() ? kTrue : kFalse);
        return;
      case CFKind::Number: {
        auto const number = static_cast<CFNumberRef>(object);
        if (number->IsReal()) {
          m_out.push_back(kReal << 4 | 3);
          Put(std::bit_cast<std::uint64_t>(number->Real()), 8);
        } else if (number->IsUnsigned()) {
          // Eight bytes would read back as a negative number; the wide form keeps it unsigned.
          m_out.push_back(kInteger << 4 | 4);
          Put(0, 8);
          Put(number->Unsigned(), 8);
        } else if (number->Integer() < 0) {
          m_out.push_back(kInteger << 4 | 3);
          Put(std::bit_cast<std::uint64_t>(number->Integer()), 8);
        } else {
          PutInteger(std::uint64_t(number->Integer()));
        }
        return;
      }
      case CFKind::Date:
        m_out.push_back(kDate);
        Put(std::bit_cast<std::uint64_t>(static_cast<CFDateRef>(object)->AbsoluteTime()), 8);
        return;
      case CFKind::Data: {
        auto const& bytes = static_cast<CFDataRef>(object)->Bytes();
        Marker(kData, bytes.size());
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        return;
      }
      case CFKind::String:
        WriteString(static_cast<CFStringRef>(object)->Text());
        return;
      case CFKind::Array:
      case CFKind::Dictionary: {
        std::vector<std::size_t> const& members = m_members[index];
        bool const isArray = object->Kind() == CFKind::Array;
        Marker(isArray ? kArray : kDictionary, isArray ? members.size() : members.size() / 2);
        for (std::size_t member : members) Put(member, m_referenceSize);
        return;
      }
      default:
        throw CFPropertyListCreateXMLDataFailed();
    }
  }

  void WriteString(std::string const& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      Marker(kASCII, text.size());
      m_out.insert(m_out.end(), text.begin(), text.end());
      return;
    }
    std::vector<std::uint16_t> units;
    for (std::size_t at = 0; at < text.size();) {
      char32_t const c = NextCodePoint(text, at);
      if (c >= 0x10000) {
        units.push_back(std::uint16_t(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(std::uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(std::uint16_t(c));
      }
    }
    Marker(kUTF16, units.size());
    for (std::uint16_t unit : units) Put(unit, 2);
  }

  std::vector<CFTypeRef> m_objects;
  std::vector<std::vector<std::size_t>> m_members;
  std::unordered_map<std::string, std::size_t> m_leaves;
  std::size_t m_referenceSize = 1;
  std::vector<unsigned char> m_out;
};

}  // namespace

bool IsBinaryPropertyList(CFDataRef data) {
  if (data == nullptr) return false;
  auto const& bytes = data->Bytes();
  return bytes.size() >= kHeaderSize &&
         std::memcmp(bytes.data(), kBinaryPropertyListMagic.data(), kHeaderSize) == 0;
}

AutoCFPropertyList CreatePropertyListFromBinary(CFDataRef data) {
  static std::vector<unsigned char> const kNothing;
  try {
    return Reader(data == nullptr ? kNothing : data->Bytes()).Document();
  } catch (Fault const& fault) {
    throw CFPropertyListCreateFromXMLDataFailed(MakeCFString(UTF8Ref(fault.message)));
  }
}

std::vector<unsigned char> MakePropertyListBinaryBytes(CFTypeRef value) { return Writer().Document(value); }
