#include "Client/Actions/Scripts/ActionParameterTable.h"

#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Sites/FileList/STDFileDecoder.h"
#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"

ActionParameterTable::UTF8ToEncodedFunction ActionParameterTable::m_UTF8ToLocal = nullptr;
ActionParameterTable::UTF8ToEncodedFunction ActionParameterTable::m_UTF8ToVkf = nullptr;
ActionParameterTable::EncodedToUTF8Function ActionParameterTable::m_VkfToUTF8 = nullptr;

namespace {

constexpr char kAddLabel[] = "ActionParameterTable::Add";
constexpr char kDecryptLabel[] = "ActionParameterTable::DecryptSecureActionParameters";

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsTrailingWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWithSecurePrefix(unsigned char const* p, unsigned char const* end) {
  return StartsWithIgnoringCase(UStringRef<UTF8>(p, end), UTF8Ref("secure \""));
}

unsigned char HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return 0;
}

// The value's escapes decoded in the content-file character set: kAdded and the text, or the
// result that stops the definition.
int DecodeValue(UStringRef<UTF8> const& value, CopiedUString<UTF8>& decoded) {
  AutoUString<IANANamedTextEncoding> vkf;
  if (ActionParameterTable::m_UTF8ToVkf == nullptr ||
      !ActionParameterTable::m_UTF8ToVkf(value, vkf, kAddLabel))
    return ActionParameterTable::kTranscodingFailed;
  std::string bytes;
  unsigned char const* const end = vkf.end();
  for (unsigned char const* p = vkf.begin(); p < end; ++p) {
    if (*p != '%') {
      bytes += static_cast<char>(*p);
      continue;
    }
    if (end - p < 3) return ActionParameterTable::kMalformed;
    bytes += static_cast<char>(HexValue(p[1]) << 4 | HexValue(p[2]));
    p += 2;
  }
  auto const* begin = reinterpret_cast<unsigned char const*>(bytes.data());
  UStringRef<IANANamedTextEncoding> const text(begin, begin + bytes.size(), GetVKFNamedTextEncoding());
  decoded = Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters).Ref();
  return ActionParameterTable::kAdded;
}

// The plain text of one secure value.
CopiedUString<UTF8> Decrypt(UStringRef<UTF8> const& value, STDFileTransform const& transform) {
  std::vector<unsigned char> const cipherText = Base64Decode(ConstData(value));
  std::vector<unsigned char> plain;
  VectorAppender collector;
  STDFileDecoder decoder;
  DataReceiver& stream = decoder(collector(plain), transform);
  stream.Start();
  stream.Receive(ConstData(cipherText.data(), cipherText.data() + cipherText.size()));
  stream.ReceiveEnd();
  AutoUString<UTF8> text;
  UStringRef<IANANamedTextEncoding> const encoded(plain.data(), plain.data() + plain.size(),
                                                  GetVKFNamedTextEncoding());
  if (ActionParameterTable::m_VkfToUTF8 == nullptr ||
      !ActionParameterTable::m_VkfToUTF8(encoded, text, kDecryptLabel))
    throw ActionParameterDecryptionFailure();
  return CopiedUString<UTF8>(text.Ref());
}

}  // namespace

ActionParameterTable::ActionParameterTable(ActionParameterTable const& other) { *this = other; }

ActionParameterTable& ActionParameterTable::operator=(ActionParameterTable const& other) {
  if (this == &other) return *this;
  m_items.ReleaseAll();
  for (std::uint32_t i = 0; i < other.m_items.Count(); ++i) m_items.Add(other.m_items[i]);
  m_preDownloadMark = other.m_preDownloadMark;
  m_state = other.m_state;
  return *this;
}

void ActionParameterTable::SetTranscodeFunctions(UTF8ToEncodedFunction utf8ToLocal,
                                                 UTF8ToEncodedFunction utf8ToVkf,
                                                 EncodedToUTF8Function vkfToUTF8) {
  m_UTF8ToLocal = utf8ToLocal;
  m_UTF8ToVkf = utf8ToVkf;
  m_VkfToUTF8 = vkfToUTF8;
}

int ActionParameterTable::Add(UStringRef<UTF8> const& definition, bool decodeValue) {
  if (definition.empty()) return kMalformed;
  unsigned char const* const begin = definition.begin();
  unsigned char const* last = definition.end();
  while (last > begin && IsTrailingWhite(last[-1])) --last;
  if (last == begin || last[-1] != '"') return kMalformed;
  // The final quote; the definition ends with it.
  unsigned char const* const finalQuote = last - 1;
  unsigned char const* p = begin;
  while (p < finalQuote && IsBlank(*p)) ++p;
  if (p >= finalQuote || *p != '"') return kMalformed;
  unsigned char const* const nameStart = ++p;
  while (p <= finalQuote && *p != '"') {
    if (*p == '=') return kMalformed;
    ++p;
  }
  if (p > finalQuote || p == nameStart) return kMalformed;
  UStringRef<UTF8> const escapedName(nameStart, p);
  ++p;
  while (p <= finalQuote && IsBlank(*p)) ++p;
  if (p > finalQuote || *p != '=') return kMalformed;
  ++p;
  while (p <= finalQuote && IsBlank(*p)) ++p;
  if (p > finalQuote) return kMalformed;
  bool secure = false;
  unsigned char const* valueStart = nullptr;
  if (StartsWithSecurePrefix(p, finalQuote + 1)) {
    secure = true;
    valueStart = p + 8;
  } else {
    if (*p != '"') return kMalformed;
    valueStart = p + 1;
  }
  if (valueStart > finalQuote) return kMalformed;

  CopiedUString<UTF8> const name(PercentDecodeToUTF8WithEncoding(escapedName, GetVKFNamedTextEncoding(),
                                                                 CharacterSet::StopOnInvalidCharacter)
                                     .Ref());
  UStringRef<UTF8> found;
  bool foundSecure = false;
  if (Find(name.Ref(), found, foundSecure)) return kExists;

  UStringRef<UTF8> const value(valueStart, finalQuote);
  CopiedUString<UTF8> decoded(value);
  if (decodeValue && value.Contains(static_cast<unsigned char>('%'))) {
    int const result = DecodeValue(value, decoded);
    if (result != kAdded) return result;
  }
  ActionParameterItem& item = m_items.Add();
  item.name = name;
  item.value = decoded;
  item.secure = secure;
  return kAdded;
}

bool ActionParameterTable::Find(UStringRef<UTF8> const& name, UStringRef<UTF8>& value, bool& secure) const {
  for (std::uint32_t i = 0; i < m_items.Count(); ++i) {
    ActionParameterItem const& item = m_items[i];
    if (EqualIgnoringCase(item.name.Ref(), name)) {
      value = item.value.Ref();
      secure = item.secure;
      return true;
    }
  }
  return false;
}

bool ActionParameterTable::HaveSecureActionParameter() const {
  for (std::uint32_t i = 0; i < m_items.Count(); ++i) {
    if (m_items[i].secure) return true;
  }
  return false;
}

void ActionParameterTable::DecryptSecureActionParameters(STDFileTransform const& transform) {
  if (m_state == kDecrypted) return;
  if (m_state == kDecryptionFailed) throw ActionParameterDecryptionFailure();
  m_state = kDecryptionFailed;
  if (transform.type != STDFileTransform::kEncrypted) throw ActionParameterDecryptionFailure();
  for (std::uint32_t i = 0; i < m_items.Count(); ++i) {
    ActionParameterItem& item = m_items[i];
    if (!item.secure) continue;
    try {
      item.value = Decrypt(item.value.Ref(), transform);
    } catch (...) {
      throw ActionParameterDecryptionFailure();
    }
  }
  m_state = kDecrypted;
}

void ActionParameterTable::MarkPreDownloadEntries() { m_preDownloadMark = m_items.Count(); }

void ActionParameterTable::RemovePreDownloadEntries() {
  if (m_items.Count() > m_preDownloadMark) m_items.Release(m_items.Count() - m_preDownloadMark);
}
