#pragma once
// How an analysis's property lines are evaluated: the reports subsystem makes the line
// receiver that evaluates each property line in an inspector context and writes the answer
// lines into the output it is given. The analysis processor asks it through this interface,
// which that subsystem implements.

#include <cstdint>
#include <memory>

class InspectorContext;
class LineReceiver;

class QidReceiverMaker {
 public:
  virtual ~QidReceiverMaker() = default;
  // A receiver of property lines evaluated in `context` (not owned), whose answers, each cut to
  // `longestAnswer` characters, go as lines to `output`; both must outlive the receiver.
  virtual std::unique_ptr<LineReceiver> MakeQidReceiver(InspectorContext const* context, LineReceiver& output,
                                                        std::uint32_t longestAnswer) = 0;
};
