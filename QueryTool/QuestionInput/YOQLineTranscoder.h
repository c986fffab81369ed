#pragma once
// YOQLineTranscoder: converts lines of the user's text encoding into the content-file encoding
// in which questions are evaluated, and text of questions back. Both converters are opened once, when the
// transcoder is made, and serve every line of the run: opening an ICU converter costs far more than
// converting a line.

#include <string>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

class YOQLineTranscoder {
 public:
  // Throws the ICUResult of a character set that cannot be opened.
  YOQLineTranscoder(std::string const& localName, std::string const& contentName);
  YOQLineTranscoder(YOQLineTranscoder const&) = delete;
  YOQLineTranscoder& operator=(YOQLineTranscoder const&) = delete;

  // The line in the content-file encoding. A line that holds a character malformed in the
  // local encoding, or one the content-file encoding lacks, gives a failed result that lists
  // those characters, and leaves the output empty. Never throws for the line's bytes.
  CharacterSetResult Convert(ConstData line, AutoUString<IANANamedTextEncoding>& output);

  // Text in the content-file encoding back in the local encoding, with the same results.
  CharacterSetResult ConvertBack(ConstData text, AutoUString<IANANamedTextEncoding>& output);

  std::string const& LocalName() const { return m_local.Name(); }
  std::string const& ContentName() const { return m_content.Name(); }

 private:
  CharacterSet m_local;
  CharacterSet m_content;
  // The tags the texts carry into the conversions; UTF-8 text must be tagged as such.
  IANANamedTextEncoding m_localTag;
  IANANamedTextEncoding m_contentTag;
};
