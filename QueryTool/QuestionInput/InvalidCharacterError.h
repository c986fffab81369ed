#pragma once
// The error line of text that cannot become a question: relevance is evaluated in the
// content-file encoding, and a character outside it cannot be part of a question.

#include "Core/Streams/LineReceiver.h"

class CharacterSetResult;

// "E: Relevance expressions are restricted to VKF character set. Invalid character: " and the
// characters the result lists, without the line break, so that the caller may add to the line.
void WriteRestrictedCharacterSet(LineReceiver& output, CharacterSetResult const& result);

// The same line, ended.
void SendInvalidCharacterError(LineReceiver& output, CharacterSetResult const& result);
