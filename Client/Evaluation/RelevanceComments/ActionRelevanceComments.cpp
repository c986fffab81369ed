#include "Client/Evaluation/RelevanceComments/ActionRelevanceComments.h"

#include "Client/Evaluation/RelevanceComments/ActionRelevanceCommentStripper.h"
#include "Client/Evaluation/RelevanceComments/ActionRelevanceProcessor.h"
#include "Client/Evaluation/RelevanceComments/ActionSubstitutionMaker.h"
#include "Core/Streams/LineReceiver.h"

namespace {

// Shared by both overloads, which differ only in the input type. The stages are wired from the
// collector backwards, and a throw from any of them discards the partial string.
template <typename Input>
std::string Strip(Input input) {
  std::string stripped;
  StringReceiver collector(stripped);
  LineFlattener output;
  ActionRelevanceCommentStripper chain;
  ActionRelevanceProcessor processor;
  ActionSubstitutionMaker substitutions;
  LineMaker lines(substitutions(processor(chain, output(LineFlattener::crlf, collector))));
  StartReceiveAndEnd(lines, input);
  return stripped;
}

}  // namespace

std::string StripActionRelevanceComments(ConstData script) { return Strip(script); }

std::string StripActionRelevanceComments(ConstDataRopeReference pieces) { return Strip(pieces); }
