#pragma once
// OutputEncoded: how the query front ends write an answer into a line of their output. An
// answer must not break the line format, and a reader must be able to tell an escape from the
// answer's own text: every byte below 0x20, "%" and DEL (0x7F) is written as "%" and two
// lower-case hexadecimal digits ("%0a", "%25", "%7f"). Bytes of 0x80 and above are escaped the
// same way only when asked, for outputs that must stay 7-bit (a report whose code page differs
// from the answer's). Runs of bytes that need no escape are passed on in one piece.

#include "Core/Bytes.h"
#include "Core/Streams/LineReceiver.h"

void OutputEncoded(ConstData data, LineReceiver& output, bool encodeHighBytes);
