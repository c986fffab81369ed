#pragma once
// The reader of a multipart/related message body that tells what its first content part is:
// an analysis template or action content. The action-script reader implements it; the merging
// content readers get one per related body from the factory installed at start-up
// (MergeContentReceiver::SetFillerFactory).

#include <memory>

#include "Core/Streams/LineReceiver.h"

class ContentTypeReceiver;

class LeafContentFiller {
 public:
  LeafContentFiller() = default;
  LeafContentFiller(LeafContentFiller const&) = delete;
  LeafContentFiller& operator=(LeafContentFiller const&) = delete;
  virtual ~LeafContentFiller() = default;

  // The receiver of the related body's lines, from its start on.
  virtual LineReceiver& StartBody(unsigned long long position) = 0;
  virtual bool AnalysisTemplate() const = 0;
  virtual bool ActionContent() const = 0;
};

class LeafContentFillerFactory {
 public:
  LeafContentFillerFactory() = default;
  LeafContentFillerFactory(LeafContentFillerFactory const&) = delete;
  LeafContentFillerFactory& operator=(LeafContentFillerFactory const&) = delete;
  virtual ~LeafContentFillerFactory() = default;

  // A filler for the part whose content type (with its boundary) is given.
  virtual std::unique_ptr<LeafContentFiller> Make(ContentTypeReceiver const& contentType) = 0;
};
