// A site message carrying an analysis template: the input is the MIME message, read by the
// template part's reader into the reader of the template's property parts. The message's file
// belongs to no subscribed site, so no property is recorded; every part is still read, its
// fields taken and its body range worked out, and reading either fails with an exception or
// ends.

#include <string_view>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Reports/AnalysisTemplateReceivers.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzMessageFileSite.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::MessageFileOnlySite site;
  auto* const file = new MessageFile(site, FileLocation(UTF8Ref("/nonexistent/fuzz/file")));
  {
    // A message placed near the end of the 32-bit offsets when the first byte says so.
    std::uint32_t const start = size != 0 && data[0] == 0xff ? 0xffff0000u : 0;
    MessageLocation location(file, 0, start, start + std::uint32_t(size), 0, InspectionFingerprint(), 7);
    AnalysisPropertyList list(URL(), 7);
    try {
      Client::AnalysisTemplateReceiver receiver(list, location, true);
      AnalysisTemplateCorvaneReceiver reader(location, receiver);
      MessagePartMaker parts(reader);
      MessageMaker maker(parts);
      LineMaker lines(maker);
      StartReceiveAndEnd(lines, ConstData(data, size));
    } catch (...) {
    }
    fuzz::Check(list.GetProperties().empty(), "a property recorded for a file of no site");
  }
  return 0;
}
