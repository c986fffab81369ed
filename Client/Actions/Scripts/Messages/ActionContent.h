#pragma once
// The MIME structure of one action message as byte ranges, so that its script and description
// are later read straight from the message file. ActionContentFiller walks the message once
// (bodies are never copied, only located) and hands each part that ends to ActionContent, which
// keeps the script parts and the main (description) part by the outermost type:
//   text/plain, text/html, the analysis type   the message itself is the main part
//   multipart/mixed                            the first part to end is the main part, the
//                                              others are items
//   multipart/related                          script parts are items, a text/plain or
//                                              text/html part is the main part, nested
//                                              multipart/related parts are skipped, any other
//                                              type is a MessageFormatError
// Any other outermost type is a MessageFormatError too. Offsets are relative to the message.
// A related body that declares itself an analysis, or an analysis-template part, stops the
// walk (the filler's foundNewStyleAnalysis or foundAnalysisTemplate).
//
// The message is outside input: at most kMaxItems items are kept, and more is a
// MessageFormatError.

#include <cstdint>
#include <utility>
#include <vector>

#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class OpenFileCache;

// The message's structure is not that of an action, a description or an analysis.
class MessageFormatError : public DebuggableException {};
// Thrown inside the walk to stop it; the filler catches both.
class FoundNewStyleAnalysisItem : public DebuggableException {};
class FoundAnalysisTemplateItem : public DebuggableException {};

namespace action_types {
// The application subtypes whose parts hold a script.
bool IsScriptPartType(MIMEType::Type type);
MIMEType::Type ActionType();
MIMEType::Type AnalysisType();
MIMEType::Type AnalysisTemplateType();
MIMEType::Type TextHtmlType();
}  // namespace action_types

struct ActionContentItem {
  bool created = true;
  bool bodyStarted = false;
  bool ended = false;
  std::uint32_t depth = 0;
  MIMEType::Type contentType = MIMEType::unrecognisedMajor;
  std::uint64_t startOffset = 0;
  std::uint64_t bodyBegin = 0;
  std::uint64_t bodyEnd = 0;
  CopiedUString<UTF8> subject;
  CopiedUString<UTF8> contentId;
};

class ActionContent {
 public:
  static constexpr std::size_t kMaxItems = 256;

  ActionContent() = default;
  ActionContent(ActionContent const&) = delete;
  ActionContent& operator=(ActionContent const&) = delete;

  // The filler's calls: the type of each body that starts (the first one is the outermost)
  // and each part that ends.
  void StartBody(MIMEType::Type type);
  void ReceiveEnd(ActionContentItem const& item);

  std::vector<ActionContentItem> items;
  MIMEType::Type contentType = MIMEType::unrecognisedMajor;
  bool seenFirstPart = false;
  bool awaitingType = true;
  std::pair<std::uint64_t, std::uint64_t> mainRange{0, 0};
  CopiedUString<UTF8> mainSubject;
  CopiedUString<UTF8> subject;

 private:
  void SetMain(ActionContentItem const& item);
  void Append(ActionContentItem const& item);
};

class ActionContentFiller : public DigestReceiver {
 public:
  static constexpr std::size_t kSubjectBytes = 256;
  static constexpr std::size_t kContentIdBytes = 256;

  // Reads the message at (offset, length) of the file at once. MessageFormatError and file
  // errors pass on, the file closed.
  ActionContentFiller(ActionContent& content, OpenFileCache& file, std::uint64_t offset, std::uint64_t length);
  ~ActionContentFiller() override;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  bool foundNewStyleAnalysis = false;
  bool foundAnalysisTemplate = false;

 private:
  ActionContent& m_content;
  std::vector<ActionContentItem> m_stack;
  zln_detail::BoundedText<kSubjectBytes> m_subject;
  zln_detail::BoundedText<kContentIdBytes> m_contentId;
};
