#pragma once
// Feeding guards to a receiver and reading what a query receiver's expression gives, for the
// tests of the guard receivers.

#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/GuardReceivers/QueryGuardReceiver.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

namespace guard_streaming_test {

// Streams the guards as a MIME reader does: one Start ... ReceiveEnd per header.
inline void StreamGuards(DataReceiver& receiver, std::vector<std::string> const& guards) {
  for (std::string const& guard : guards) {
    receiver.Start();
    receiver.Receive(ConstData(std::string_view(guard)));
    receiver.ReceiveEnd();
  }
}

// The values of a query receiver's expression, coerced to strings.
inline std::vector<std::string> Values(QueryGuardReceiver& receiver) {
  receiver.CloseExpression();
  receiver.evaluator.Coerce("string", "string");
  std::vector<std::string> values;
  for (void const* value = receiver.evaluator.FirstValue(); value; value = receiver.evaluator.NextValue()) {
    auto const& text = *static_cast<inspector_string const*>(value);
    values.emplace_back(AsStringView(text.Ref()));
  }
  return values;
}

}  // namespace guard_streaming_test
