// The site data files older agents kept, as a site's load converts them: the whole file to the
// current file layout. A conversion that finishes wrote the marker and layout version first
// and, last, the check over everything before it.

#include <string>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/SiteStoreContent.h"
#include "Client/Sites/Store/SiteDataMigration.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr std::size_t kHeaderLength = 2 * 38 + 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // Conversion never restores notations nor flushes them: the list stays empty.
  AdviceList list;
  SiteStoreContent content(list);
  ConstDataReader input(ConstData(data, size));
  std::string output;
  StringReceiver receiver(output);
  try {
    ConvertLegacySiteData(input, receiver, &content);
  } catch (FormatError const&) {
    return 0;
  } catch (NoMoreData const&) {
    return 0;
  } catch (NotationBufferError const&) {
    return 0;
  }
  fuzz::Check(output.size() > kHeaderLength + 4, "the header was not written");
  fuzz::Check(output.find(">ZaravozureDazuza Site Data File") == 6, "the marker is not first");
  fuzz::Check(output.find(">Version 1.1.6") == 6 + 33 + 6, "the layout version is not second");
  ChecksumReceiver checksum;
  checksum.Receive(ConstData(reinterpret_cast<unsigned char const*>(output.data()), output.size() - 4));
  std::uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = stored << 8 | static_cast<unsigned char>(output[output.size() - 4 + i]);
  fuzz::Check(stored == checksum.Checksum(), "the check does not cover the file");
  return 0;
}
