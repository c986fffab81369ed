#include "Client/Evaluation/GuardReceivers/Output/OutputEncoded.h"

#include "Core/Ascii/Ascii.h"

void OutputEncoded(ConstData data, LineReceiver& output, bool encodeHighBytes) {
  unsigned char const* run = data.begin();
  for (unsigned char const* p = data.begin(); p != data.end(); ++p) {
    unsigned char const c = *p;
    bool const escaped = c < 0x20 || c == '%' || c == 0x7F || (encodeHighBytes && c >= 0x80);
    if (!escaped) continue;
    if (run != p) output.Receive(ConstData(run, p));
    unsigned char const escape[3] = {'%', Ascii::HexDigit(unsigned{c} >> 4),
                                     Ascii::HexDigit(unsigned{c} & 0xF)};
    output.Receive(ConstData(escape, escape + 3));
    run = p + 1;
  }
  if (run != data.end()) output.Receive(ConstData(run, data.end()));
}
