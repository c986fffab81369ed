/*
 * Gives the inspector language an encoding value, which holds just a name, and phrases that turn
 * text into percent or Base64 form and back. The string encoders first convert UTF-8 to a byte
 * encoding and then write those bytes as ASCII; the decoders go the other way. Percent phrases on
 * strings use the content-file encoding, Base64 ones the local encoding, and the binary phrase
 * converts nothing. Each encoder works out its result's length and passes it to CheckValueSize
 * before building the text. The constants at the end tie the functions to their phrases.
 */
#include "Inspectors/Portable/Text/EncodingInspectors.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Formats/MIME/TransferEncodings.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/CaseMapping.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/Transcoder.h"

char const* encoding::TypeName() { return "encoding"; }

encoding::encoding() : m_name(GetLocalEncoding().Name()) {}

encoding::encoding(ConstData name) : m_name(name) {}

encoding EncodingOfWorld(inspector_string const& name) { return encoding(name.Bytes()); }

// Encoding triples a byte at most, and encoding the encoded text triples it again: the encoded
// length is counted and checked before the text is written.
inspector_string PercentEncoded(inspector_string const& text) {
  if (text.empty()) return inspector_string();
  // Stopping matters here: a substituted character would yield well-formed escapes that decode to
  // a different text.
  AutoUString<IANANamedTextEncoding> const converted = Transcoder<IANANamedTextEncoding, UTF8>(
      GetVKFNamedTextEncoding())(text.Ref(), CharacterSet::StopOnInvalidCharacter);
  ByteSet const& plain = URLEncoder::PlainTextNoPercent();
  // The count uses the same byte set as the encoding below, so both agree. "a%b" counts 1 + 3 + 1
  // = 5 for "a%25b"; encoding that again gives "a%2525b", 7 bytes.
  CheckValueSize(PercentEncodedLength(converted.begin(), converted.end(), plain));
  return inspector_string(URLEncodeBytes(ConstData(converted.begin(), converted.end()), plain));
}

inspector_string PercentDecoded(inspector_string const& text) {
  // One such byte leaves the whole text alone, valid escapes included: "%41é" comes back as
  // "%41é", not "Aé".
  for (unsigned char const byte : text.Bytes()) {
    if (byte >= 0x80) return text;
  }
  try {
    return inspector_string(PercentDecodeToUTF8WithEncoding(text.Ref(), GetVKFNamedTextEncoding(),
                                                            CharacterSet::StopOnInvalidCharacter));
  } catch (std::bad_alloc const&) {
    // std::bad_alloc derives from std::exception, so this handler has to come first; otherwise
    // running out of memory would pass for text that cannot be decoded.
    throw;
  } catch (std::exception const&) {
    return text;
  }
}

inspector_string PercentEncodedBinary(binary_string const& bytes) {
  ConstData const view = bytes.View();
  // The bytes are escaped as they stand, so the result does not depend on a text encoding. Count
  // and encoding must use the same set.
  CheckValueSize(PercentEncodedLength(view.begin(), view.end(), URLEncoder::Unreserved()));
  return inspector_string(UTF8Ref(PercentEncode(bytes.View(), URLEncoder::Unreserved())));
}

inspector_string Base64Encoded(inspector_string const& text) {
  AutoUString<IANANamedTextEncoding> const local = Transcoder<IANANamedTextEncoding, UTF8>(
      GetLocalEncoding())(text.Ref(), CharacterSet::SubstituteInvalidCharacters);
  // Four characters for every three bytes, counted before they are written.
  std::uint64_t const size = local.SizeInUnits();
  // Four bytes give 4 / 3 * 4 = 4, plus 4 for the padded rest, so 8; three bytes give exactly 4,
  // and none give 0.
  CheckValueSize(size / 3 * 4 + (size % 3 != 0 ? 4 : 0));
  std::string const encoded = Base64Encode(ConstData(local.Ref()));
  return inspector_string(CanonicalNFC(UTF8Ref(encoded)));
}

inspector_string Base64Decoded(inspector_string const& text) {
  std::vector<unsigned char> const decoded = Base64Decode(text.Bytes());
  // Also reached by text that is not empty but holds no whole byte: a single Base64 character
  // carries only 6 bits. No converter is opened then.
  if (decoded.empty()) return inspector_string();
  // Only a view: the vector above must live until the conversion is done.
  UStringRef<IANANamedTextEncoding> const local(decoded.data(), decoded.data() + decoded.size(),
                                                GetLocalEncoding());
  // The decoded bytes are anything: bytes malformed in the local encoding are substituted too
  // (the stop-on-illegal flag off), as are characters it lacks, so that the phrase never fails.
  CharacterSet set(GetLocalEncoding().NameCString(), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<UTF8> converted;
  CharacterSetResult const result = set.ConvertToUTF8(local, converted);
  if (!result.IsSuccess()) throw result;
  return DecodedValue(std::move(converted));
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<encoding, NotFingerprintable> const encodingType;
PropertyByIndexOfWorld<encoding, inspector_string> const encodingOfName("encoding", "encodings",
                                                                        EncodingOfWorld,
                                                                        DependsOnlyOnParameters);
NamedGlobalProperty<inspector_string> const percentEncode("percent encode", "percent encodes", PercentEncoded,
                                                          DependsOnlyOnParameters);
NamedGlobalProperty<inspector_string> const percentDecode("percent decode", "percent decodes", PercentDecoded,
                                                          DependsOnlyOnParameters);
// Shares its phrase with the string version above; the parameter type, binary_string, leads to the
// function that skips the conversion.
PropertyByIndexOfWorld<inspector_string, binary_string> const percentEncodeBinary("percent encode",
                                                                                  "percent encodes",
                                                                                  PercentEncodedBinary,
                                                                                  DependsOnlyOnParameters);
NamedGlobalProperty<inspector_string> const base64Encode("base64 encode", "base64 encodes", Base64Encoded,
                                                         DependsOnlyOnParameters);
NamedGlobalProperty<inspector_string> const base64Decode("base64 decode", "base64 decodes", Base64Decoded,
                                                         DependsOnlyOnParameters);

}  // namespace
