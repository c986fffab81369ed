#pragma once
// Rebuilds an action script from its marked substitutions, passing the text of each substitution
// through a relevance processing chain and everything else through unchanged: the braces that
// the substitution maker took as delimiters or undoubled are written back as they stood. A
// substitution left open at the end of its line or of the script is written without a "}".
//
// The substitution text goes through the chain as a byte stream of its own, which the chain's
// output is split back into lines of the output's current line.

#include "Client/Evaluation/RelevanceComments/ActionSubstitutionReceiver.h"
#include "Client/Evaluation/RelevanceComments/RelevanceProcessingChain.h"
#include "Core/Streams/LineReceiver.h"

class ActionRelevanceProcessor : public ActionSubstitutionReceiver {
 public:
  // The chain and the output must outlive the stream.
  ActionRelevanceProcessor& operator()(RelevanceProcessingChain& chain, LineReceiver& output);
  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;
  void StartSubstitution() override;
  void EndSubstitution() override;

 private:
  RelevanceProcessingChain* m_chain = nullptr;
  LineReceiver* m_output = nullptr;
  // The substitution pipeline: flattener, chain, splitter, appender, output.
  LineAppender m_appender;
  LineFlattener m_flattener;
  LineMaker m_splitter;
  bool m_inSubstitution = false;
  // The output, or the flattener at the head of the substitution pipeline.
  LineReceiver* m_current = nullptr;
};
