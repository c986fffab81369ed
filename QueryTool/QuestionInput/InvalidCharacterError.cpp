/*
 * Sends the error line to the receiver piece by piece; the ending variant builds on the open one,
 * so both give the same text.
 */
#include "QueryTool/QuestionInput/InvalidCharacterError.h"

#include <string_view>

#include "Strings/CharacterSet.h"

void WriteRestrictedCharacterSet(LineReceiver& output, CharacterSetResult const& result) {
  output.Receive("E: Relevance expressions are restricted to VKF character set. "_cd);
  output.Receive("Invalid character: "_cd);
  output.Receive(ConstData(std::string_view(result.InvalidCharacters())));
}

void SendInvalidCharacterError(LineReceiver& output, CharacterSetResult const& result) {
  WriteRestrictedCharacterSet(output, result);
  // This break comes from no input, so its range is empty.
  output.ReceiveLineBreak(Range<unsigned long long>(0, 0));
}
