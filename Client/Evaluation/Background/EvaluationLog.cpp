/*
 * Turns log text into entries and swallows whatever the log throws, since an exception leaving
 * these noexcept functions would end the process. OfFile finds the file's site and goes through
 * OfSite.
 */
#include "Client/Evaluation/Background/EvaluationLog.h"

#include <string>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileName.h"

void EvaluationLog::Client(std::string_view text) noexcept {
  try {
    Log::MakeEntry(UTF8Ref(text));
  } catch (...) {
  }
}

void EvaluationLog::OfSite(Site const* site, std::string_view text) noexcept {
  if (site == nullptr) return Client(text);
  try {
    Log::MakeEntry(LoggedSite{site->Name(), site->SiteLocatorDecoded()}, UTF8Ref(text));
  } catch (...) {
  }
}

void EvaluationLog::OfFile(MessageFile const& file, std::string_view text) noexcept {
  OfSite(AdviceList::SiteOf(file), text);
}

std::string_view EvaluationLog::FileNameOf(MessageFile const& file, std::string& storage) {
  // The returned view points into the caller's string, so it lasts only while that string lives
  // unchanged.
  storage.assign(AsStringView(file.Location().Name().Ref()));
  return storage;
}
