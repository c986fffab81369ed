#include "Network/DNS/DNSName.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/CharacterSet.h"

namespace {

constexpr unsigned char kNamePointerMark = 0xC0;
constexpr unsigned char kFirstNonLabel = 64;
// No name needs more labels than fit in 255 bytes; a walk that goes further is a pointer loop.
constexpr unsigned kMostLabelsWalked = 255;
// The largest offset a compression pointer can hold.
constexpr std::uint64_t kLargestPointerOffset = 0x3FFF;
constexpr unsigned kCompressionDepth = 256;
// How much of a name an error text shows when the whole cannot be rendered.
constexpr std::size_t kShownNameLength = 255;

std::string Bytes(ConstData bytes) { return std::string(bytes.AsChars(), bytes.size()); }

[[noreturn]] void ThrowBadName(std::string const& text) { throw BadDNSName(UTF8Ref(text)); }

std::string Decimal(unsigned char byte) { return Bytes(MakeAsciiDecimalNumeral(byte)); }

// Appends each label and "." to the text, for at most kMostLabelsWalked labels; false when
// the name goes on beyond them.
bool AppendLabels(DNSName name, std::string& text) {
  for (unsigned walked = 0; !name.IsRoot(); ++walked) {
    if (walked == kMostLabelsWalked) return false;
    text += Bytes(name.HeadComponent());
    text += '.';
    name = name.TailComponents();
  }
  if (text.empty()) text = '.';  // a one-letter literal draws a false -Wrestrict from g++ 12
  return true;
}

// The text of a name for an error message: the start of it, when it is too long or loops.
std::string ShownName(DNSName const& name) {
  std::string text;
  try {
    AppendLabels(name, text);
  } catch (BadDNSName const&) {
  }
  if (text.size() > kShownNameLength) text.resize(kShownNameLength);
  return text;
}

// The labels of dotted text; `absolute` chooses the error text and the final zero byte.
Data WriteDottedName(Data room, ConstData text, bool absolute) {
  ConstData rest = text;
  while (!rest.empty() && !(rest.size() == 1 && rest[0] == '.')) {
    std::uint64_t const dot = rest.PositionOf('.');
    ConstData const label = rest.First(dot);
    if (label.empty()) {
      ThrowBadName(std::string(absolute ? "WriteAbsoluteDNSName(): component is empty for name = "
                                        : "WriteRelativeDNSName(): component is empty for name = ") +
                   Bytes(rest));
    }
    room = WriteDNSNameComponent(room, label);
    rest = dot == npos ? ConstData() : rest.From(dot + 1);
  }
  return absolute ? WriteDNSRootName(room) : room;
}

}  // namespace

DNSName::DNSName(DNSCompressedName const& name, ConstData message) : DNSName(name.Bytes().begin(), message) {}

DNSName::DNSName(unsigned char const* position, ConstData message) : m_message(message) {
  unsigned char const* const start = message.begin();
  unsigned char const* const end = message.end();
  unsigned char const* p = position;
  // A name that leaves the message has lost its end: its last label was not followed by one.
  if (p < start || p >= end) ThrowBadName("DNSName(): name >= message.End(), theMessage = " + Bytes(message));
  if (*p >= kNamePointerMark) {
    if (end - p < 2) ThrowBadName("DNSName(): message.End() - name < 2, theMessage = " + Bytes(message));
    std::uint64_t const offset = (std::uint64_t(p[0] & 0x3F) << 8) | p[1];
    if (offset >= message.size()) {
      ThrowBadName("DNSName(): offset >= message.Length(), theMessage = " + Bytes(message));
    }
    p = start + offset;
  }
  if (*p >= kFirstNonLabel) ThrowBadName("DNSName(): *name >= uncompressedEnd, *name= " + Decimal(*p));
  if (*p >= end - p) ThrowBadName("DNSName():  *name >= message.End() - name, *name= " + Decimal(*p));
  m_label = p;
}

bool DNSName::IsRoot() const { return m_label == nullptr || *m_label == 0; }

ConstData DNSName::HeadComponent() const {
  if (m_label == nullptr) return ConstData();
  return ConstData(m_label + 1, *m_label);
}

DNSName DNSName::TailComponents() const {
  if (IsRoot()) return DNSName();
  return DNSName(m_label + 1 + *m_label, m_message);
}

bool operator==(DNSName const& a, DNSName const& b) {
  DNSName x = a;
  DNSName y = b;
  for (unsigned walked = 0;; ++walked) {
    if (x.Identical(y)) return true;
    if (x.IsRoot() || y.IsRoot()) return x.IsRoot() && y.IsRoot();
    if (walked == kMostLabelsWalked) ThrowBadName("DNSName(): operator== ");
    if (!Ascii::EqualIgnoringCase(x.HeadComponent(), y.HeadComponent())) return false;
    x = x.TailComponents();
    y = y.TailComponents();
  }
}

bool operator<(DNSName const& a, DNSName const& b) {
  DNSName x = a;
  DNSName y = b;
  for (unsigned walked = 0;; ++walked) {
    if (x.Identical(y)) return false;
    if (x.IsRoot()) return !y.IsRoot();
    if (y.IsRoot()) return false;
    if (walked == kMostLabelsWalked) ThrowBadName("DNSName(): operator < ");
    int const order = Ascii::CompareLowercase(x.HeadComponent(), y.HeadComponent());
    if (order != 0) return order < 0;
    x = x.TailComponents();
    y = y.TailComponents();
  }
}

bool operator==(DNSName const& name, ConstData text) {
  DNSName x = name;
  ConstData rest = text;
  for (unsigned walked = 0;; ++walked) {
    if (x.IsRoot()) return rest.empty() || (rest.size() == 1 && rest[0] == '.');
    if (walked == kMostLabelsWalked) ThrowBadName("DNSName(): operator==  DNSName a, ConstData b");
    if (walked != 0) {
      // After a label, the text either ended (checked above) or went on with ".".
      if (rest.empty()) return false;
      rest = rest.From(1);
    }
    ConstData const label = x.HeadComponent();
    if (rest.size() < label.size() || !Ascii::EqualIgnoringCase(rest.First(label.size()), label))
      return false;
    rest = rest.From(label.size());
    if (!rest.empty() && rest[0] != '.') return false;
    x = x.TailComponents();
  }
}

std::string MakeString(DNSName const& name) {
  std::string text;
  if (!AppendLabels(name, text)) ThrowBadName("DNSName(): MakeString() : name = " + ShownName(name));
  return text;
}

AutoUString<UTF8> MakeUString(DNSName const& name, IANANamedTextEncoding const& encoding) {
  std::string text;
  if (!AppendLabels(name, text)) ThrowBadName("DNSName(): MakeUString() : name = " + ShownName(name));
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  try {
    return Transcoder<UTF8, IANANamedTextEncoding>()(
        UStringRef<IANANamedTextEncoding>(bytes, bytes + text.size(), encoding),
        CharacterSet::StopOnInvalidCharacter);
  } catch (ICUResult const&) {
  } catch (NamedNotIANAUTF8Encoding const&) {
  }
  ThrowBadName("DNSName(): MakeUString() failed the transcoder");
}

Data WriteDNSRootName(Data room) { return WriteDNSNameComponent(room, ConstData()); }

Data WriteDNSNameComponent(Data room, ConstData label) {
  if (label.size() >= kFirstNonLabel) {
    ThrowBadName("WriteDNSNameComponent(): component length >= 64, component = " + Bytes(label));
  }
  if (room.size() <= label.size()) {
    throw DNSNameTooLong(
        UTF8Ref("WriteDNSNameComponent(): component length +1 > destination, component = " + Bytes(label)));
  }
  return room << BigEndian<1>(static_cast<std::uint8_t>(label.size())) << label;
}

Data WriteRelativeDNSName(Data room, ConstData text) { return WriteDottedName(room, text, false); }

Data WriteAbsoluteDNSName(Data room, ConstData text) { return WriteDottedName(room, text, true); }

Data operator<<(Data room, DNSName const& name) {
  DNSName x = name;
  for (unsigned walked = 0; !x.IsRoot(); ++walked) {
    if (walked == kMostLabelsWalked) ThrowBadName("DNSName(): operator<<");
    room = WriteDNSNameComponent(room, x.HeadComponent());
    x = x.TailComponents();
  }
  return WriteDNSRootName(room);
}

Data DNSNameCompressor::Compress(Data room, DNSName const& name, unsigned depthLimit) {
  if (depthLimit == 0) ThrowBadName("DNSNameCompressor::Compress(), name = " + ShownName(name));
  if (name.IsRoot()) return WriteDNSRootName(room);
  auto const found = m_written.find(name);
  if (found != m_written.end()) return WriteCompressionPointer(room, *found);
  unsigned char* const label = room.begin();
  Data const rest =
      Compress(WriteDNSNameComponent(room, name.HeadComponent()), name.TailComponents(), depthLimit - 1);
  if (std::uint64_t(label - m_start) <= kLargestPointerOffset) {
    m_written.insert(
        DNSName(DNSCompressedName(ConstData(label, rest.begin())), ConstData(m_start, rest.begin())));
  }
  return rest;
}

Data DNSNameCompressor::WriteCompressionPointer(Data room, DNSName const& name) const {
  if (room.size() < 2) {
    throw DNSNameTooLong(
        UTF8Ref("DNSNameCompressor::WriteCompressionPointer(), destination= " + Bytes(room)));
  }
  auto const offset = static_cast<std::uint16_t>(name.Label() - m_start);
  return room << BigEndian<2>(static_cast<std::uint16_t>(0xC000 | offset));
}

Data WriteDNSQuestion(Data room, DNSName const& name, std::uint16_t type, std::uint16_t questionClass,
                      DNSNameCompressor& compressor) {
  Data const rest = compressor.Compress(room, name, kCompressionDepth);
  if (rest.size() < 4) throw DNSQuestionTooLong();
  return rest << BigEndian<2>(type) << BigEndian<2>(questionClass);
}

Data WriteDNSRecord(Data room, DNSName const& name, std::uint16_t type, std::uint16_t recordClass,
                    std::uint32_t timeToLive, ConstData data, DNSNameCompressor& compressor) {
  if (data.size() > 0xFFFF) throw DNSRecordTooLong();
  Data const rest = compressor.Compress(room, name, kCompressionDepth);
  if (rest.size() < 10 + data.size()) throw DNSRecordTooLong();
  return rest << BigEndian<2>(type) << BigEndian<2>(recordClass) << BigEndian<4>(timeToLive)
              << BigEndian<2>(static_cast<std::uint16_t>(data.size())) << data;
}
