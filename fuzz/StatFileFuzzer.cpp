// Usage statistics files ("<program>.stat"): every layout the reader takes. A file that reads
// is written back in the current layout and must read as the same records.

#include <string>

#include "Client/Logging/Usage/StatFile.h"
#include "Core/Overflow.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ConstData const bytes(data, data + size);
  for (bool const withTrailer : {true, false}) {
    try {
      StatFileContent const content = StatFile::Parse(bytes, withTrailer);
      std::string const written = StatFile::Serialize(content.records, true);
      StatFileContent const again = StatFile::Parse(ConstData(std::string_view(written)));
      fuzz::Check(again.version == StatFile::kVersion, "written file has the current version");
      fuzz::Check(again.records == content.records,
                  "records survive a round trip");
    } catch (InvalidStatFile const&) {
    } catch (RequiredValueWouldOverflow const&) {
    }
  }
  return 0;
}
