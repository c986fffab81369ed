#pragma once
// The chain that strips comments from the relevance substitutions of an action script.

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "Client/Evaluation/RelevanceComments/RelevanceProcessingChain.h"

class ActionRelevanceCommentStripper : public RelevanceProcessingChain {
 public:
  DataReceiver& operator()(DataReceiver& downstream) override;

 private:
  RelevanceCommentStripper m_stripper;
};
