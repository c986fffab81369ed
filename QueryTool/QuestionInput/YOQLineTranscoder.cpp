/*
 * Both directions share one helper, with source and target swapped and the tag always that of the
 * source. A CharacterSetResult that is thrown comes back as a returned one; other exceptions pass
 * through.
 */
#include "QueryTool/QuestionInput/YOQLineTranscoder.h"

#include "Strings/LocalEncoding.h"

namespace {

IANANamedTextEncoding TagOf(CharacterSet const& set) {
  return set.IsUTF8() ? GetUTF8Encoding() : IANANamedTextEncoding(set.Name());
}

CharacterSetResult ConvertBetween(CharacterSet& source, IANANamedTextEncoding const& tag,
                                  CharacterSet& target, ConstData text,
                                  AutoUString<IANANamedTextEncoding>& output) {
  output.clear();
  try {
    CharacterSetResult result =
        source.Convert(UStringRef<IANANamedTextEncoding>(text.begin(), text.end(), tag), target, output);
    // A conversion that stops midway may have written the characters before the bad one, and that
    // part must not pass for the line.
    if (!result.IsSuccess()) output.clear();
    return result;
  } catch (CharacterSetResult const& failure) {
    output.clear();
    return failure;
  }
}

}  // namespace

// Members are initialised in the order the class declares them, so both sets must stay declared
// ahead of the tags read from them.
YOQLineTranscoder::YOQLineTranscoder(std::string const& localName, std::string const& contentName)
    : m_local(localName, CharacterSet::StopOnInvalidCharacter, true),
      m_content(contentName, CharacterSet::StopOnInvalidCharacter, true),
      m_localTag(TagOf(m_local)),
      m_contentTag(TagOf(m_content)) {}

CharacterSetResult YOQLineTranscoder::Convert(ConstData line, AutoUString<IANANamedTextEncoding>& output) {
  return ConvertBetween(m_local, m_localTag, m_content, line, output);
}

CharacterSetResult YOQLineTranscoder::ConvertBack(ConstData text,
                                                  AutoUString<IANANamedTextEncoding>& output) {
  return ConvertBetween(m_content, m_contentTag, m_local, text, output);
}
