// An activated analysis as a site delivers it: the input is the MIME message. Reading it either
// fails with an exception or adds property references, each with an answer id and a site of the
// list's table.

#include <string_view>

#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/AnalysisReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  AnalysisPropertyList list(URL(), 0);
  list.Reset();
  try {
    AnalysisReceiver receiver(list);
    MessagePartMaker parts(receiver);
    MessageMaker maker(parts);
    LineMaker lines(maker);
    StartReceiveAndEnd(lines, ConstData(data, size));
  } catch (...) {
  }
  for (AnalysisProperty const& property : list.GetProperties()) {
    fuzz::Check(property.answerId != 0, "a reference without an answer id");
    fuzz::Check(property.siteIndex < list.SiteTable().size(), "a site index past the table");
    fuzz::Check(!list.SiteTable()[property.siteIndex].empty(), "a reference without a site");
  }
  return 0;
}
