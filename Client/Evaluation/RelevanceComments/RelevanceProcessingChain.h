#pragma once
// A filter that an action script's substitution text passes through: connected to the receiver
// that is to get its output, it answers the receiver to feed.

#include "Core/Streams/DataReceiver.h"

class RelevanceProcessingChain {
 public:
  virtual ~RelevanceProcessingChain() = default;
  virtual DataReceiver& operator()(DataReceiver& downstream) = 0;
};
