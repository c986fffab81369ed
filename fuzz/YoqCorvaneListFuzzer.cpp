// "SiteData.db" as the query tool's coprocess reads it: the input is the database file, whose
// notation rows become the content messages of two sites. Whatever the file holds, reading
// ends with a list (empty when the file is not a readable store) whose ordinals count the rows
// read, and a walk over a site returns only listed entries of that site, each once.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "QueryTool/Corvanes/YoqCorvaneList.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

constexpr std::uint32_t kLimit = 1000;

SiteMap MakeSite(char const* name, char const* url) {
  return SiteMap(FileLocation(UTF8Ref(std::string("/sites/") + name)), name, URL(UTF8Ref(url)), SiteType(), 0,
                 Instant(), Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
}

void Walk(YoqCorvaneList const& list, SiteMap const& site, bool relevantOnly, bool offersOnly) {
  InspectorCorvaneData data;
  std::uint32_t found = 0;
  while (list.GetProperties(&site, &data, relevantOnly, offersOnly)) {
    fuzz::Check(data.adviceIndex < list.Count(), "a found entry outside the list");
    SqlCorvaneData const& entry = list.Entry(data.adviceIndex);
    fuzz::Check(entry.listed, "an entry that is not listed was returned");
    fuzz::Check(!relevantOnly || entry.relevant, "the relevant filter let an entry through");
    fuzz::Check(!offersOnly || entry.offer, "the offer filter let an entry through");
    fuzz::Check(data.siteURL == AsStringView(site.url.UText()), "an entry of another site was returned");
    fuzz::Check(++found <= list.Count(), "the walk does not end");
    data.adviceIndex += 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  FileLocation const location = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  SiteMap first = MakeSite("fixes", "http://a.example.com/fixes");
  SiteMap second = MakeSite("offers", "http://a.example.com/offers");
  first.next = &second;
  {
    YoqCorvaneList const list(location, &first, kLimit);
    fuzz::Check(list.Count() <= kLimit, "more rows read than the limit");
    for (std::uint32_t i = 0; i < list.Count(); ++i) {
      fuzz::Check(list.Entry(i).ordinal == i, "ordinals that do not count the rows");
      fuzz::Check(!list.SiteURL(list.Entry(i)).empty(), "an entry without its site");
    }
    for (SiteMap const* site : {&first, &second})
      for (int filter = 0; filter < 4; ++filter) Walk(list, *site, (filter & 1) != 0, (filter & 2) != 0);
  }
  // Files the library may leave beside a database must not meet the next input.
  std::string const path(AsStringView(location.Path()));
  std::error_code ignored;
  for (char const* suffix : {"-journal", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
  return 0;
}
