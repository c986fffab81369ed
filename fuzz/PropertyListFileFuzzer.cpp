// "__PropertyList" as the disk may hand it back after a crash or tampering: the input is the
// file, merged into a template list of three properties. The merge never throws and changes
// only the bookkeeping of properties the file names; a list saved and merged again reads back
// what it held.

#include "Client/Reports/AnalysisPropertyList.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

void Fill(AnalysisPropertyList& list) {
  URL const site(ConstData(std::string_view("http://relay.example/site")));
  for (std::uint64_t id : {1u, 2u, 1000000u}) {
    AnalysisProperty& property = list.AddAnalysisProperty(0, site, 7, id, false, false);
    property.definitionTime = Instant(std::int64_t{1000} * 1'000'000);
    property.defined = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  FileLocation const location = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  AnalysisPropertyList list(URL(), 7);
  Fill(list);
  Instant first;
  MergeSavedPropertyList(list, location, first);
  fuzz::Check(list.GetProperties().size() == 3, "a merge that added or removed properties");
  try {
    SavePropertyList(location, false, list.GetProperties(), first);
  } catch (...) {
    // The machine's disk, not the input: nothing to compare.
    return 0;
  }
  AnalysisPropertyList again(URL(), 7);
  Fill(again);
  Instant second;
  MergeSavedPropertyList(again, location, second);
  fuzz::Check(second.Microseconds() / 1'000'000 == first.Microseconds() / 1'000'000, "another first report time");
  auto b = again.GetProperties().begin();
  for (AnalysisProperty const& a : list.GetProperties()) {
    fuzz::Check(a.reportSequence == b->reportSequence, "another report sequence after a save");
    fuzz::Check(a.definitionTime == b->definitionTime, "another definition time after a save");
    ++b;
  }
  return 0;
}
