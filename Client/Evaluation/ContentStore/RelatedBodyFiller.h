#pragma once
// The reader of a multipart/related message body that tells what its first content part is:
// an analysis template or action content. The action messages' RelatedBodyFiller implements it
// (Client/Actions/Scripts/Messages); the merging content readers get one per related body from
// the factory start-up installs (MergeContentReceiver::SetFillerFactory).

#include <memory>

#include "Core/Streams/LineReceiver.h"

class ContentTypeReceiver;

class RelatedBodyFiller {
 public:
  RelatedBodyFiller() = default;
  RelatedBodyFiller(RelatedBodyFiller const&) = delete;
  RelatedBodyFiller& operator=(RelatedBodyFiller const&) = delete;
  virtual ~RelatedBodyFiller() = default;

  // The receiver of the related body's lines, from its start on.
  virtual LineReceiver& StartBody(unsigned long long position) = 0;
  virtual bool AnalysisTemplate() const = 0;
  virtual bool ActionContent() const = 0;
};

class RelatedBodyFillerFactory {
 public:
  RelatedBodyFillerFactory() = default;
  RelatedBodyFillerFactory(RelatedBodyFillerFactory const&) = delete;
  RelatedBodyFillerFactory& operator=(RelatedBodyFillerFactory const&) = delete;
  virtual ~RelatedBodyFillerFactory() = default;

  // A filler for the part whose content type (with its boundary) is given.
  virtual std::unique_ptr<RelatedBodyFiller> Make(ContentTypeReceiver const& contentType) = 0;
};
