#pragma once
// What a message's content is, for the merge of re-read content: the reader walks a message (or,
// made for a multipart/related part, that part's body) and counts the script parts of a related
// body; of the parts before the first script part ends it notes an analysis template and action
// content ("application/x-zelnor-itclient-action"). Start-up installs the factory into the
// merging readers (MergeContentReceiver::SetFillerFactory).

#include <cstdint>
#include <memory>
#include <vector>

#include "Client/Evaluation/ContentStore/DigestReceiver.h"
#include "Client/Evaluation/ContentStore/RelatedBodyFiller.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"

class LeafContentFiller : public DigestReceiver, public RelatedBodyFiller {
 public:
  static constexpr std::size_t kSubjectBytes = 256;

  // A reader whose current part is of that type (for a message, its default type).
  explicit LeafContentFiller(MIMEType::Type defaultType);
  // A reader that begins inside a part of that content type, boundary and all.
  explicit LeafContentFiller(ContentTypeReceiver const& contentType);
  ~LeafContentFiller() override;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  bool AnalysisTemplate() const override { return firstIsAnalysisTemplate; }
  bool ActionContent() const override { return firstIsAction; }

  std::uint32_t scriptPartCount = 0;
  bool firstIsAnalysisTemplate = false;
  bool firstIsAction = false;
  MIMEType::Type contentType;
  bool awaitingType = true;

 private:
  zln_detail::BoundedText<kSubjectBytes> m_subject;
  // The type of each open part whose Start this reader saw, innermost last.
  std::vector<MIMEType::Type> m_open;
};

class LeafContentFillerFactory : public RelatedBodyFillerFactory {
 public:
  std::unique_ptr<RelatedBodyFiller> Make(ContentTypeReceiver const& contentType) override;
};
