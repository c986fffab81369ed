#pragma once
// A site that owns the message files a target makes and keeps nothing else: no notations, no
// counts, no saving.

#include <cstdint>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Sites/Store/MessageFileSite.h"

namespace fuzz {

class MessageFileOnlySite : public MessageFileSite {
 public:
  ~MessageFileOnlySite() {
    while (SiteMessageFile* file = FirstMessageFile()) delete file;
  }
  FileLocation const& NotationFolder() const override { return folder; }
  std::string const& SiteStoreName() const override { return name; }
  std::uint32_t UnprocessedFileCount() const override { return 0; }
  void StepUnprocessedFileCount(bool) override {}
  void MessageFileChanged() override {}
  void MarkNeedsSaving() override {}
  void DeleteMessageFile(SiteMessageFile* file) override { delete file; }

  FileLocation folder{UTF8Ref("/nonexistent/fuzz")};
  std::string name = "fuzz";
};

}  // namespace fuzz
