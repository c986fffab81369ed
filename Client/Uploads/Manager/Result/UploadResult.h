#pragma once
// The relay's answer to one posted chunk, in the reply header "x-zln-upload-result:": on
// success "Success=" (any letter case) and three decimal numbers separated by commas: the offset
// at which the relay wants the next chunk, its rate limit in bytes per second and the largest
// chunk it takes in bytes (0 for no limit). The header comes from the network: the reading never
// fails and never reads past the text.

#include <cstdint>
#include <string_view>

enum class UploadResultForm {
  // Not a success answer at all.
  NotSuccess,
  // "Success=" without a comma after it.
  FirstCommaMissing,
  // "Success=" and one comma, but no second one.
  SecondCommaMissing,
  Success,
};

struct UploadResult {
  UploadResultForm form = UploadResultForm::NotSuccess;
  std::uint64_t nextOffset = 0;
  std::uint64_t rate = 0;
  std::uint32_t chunkSize = 0;
};

// Each number is the first run of decimal digits from its field onward; none, or one that does
// not fit (64 bits for the first two, 32 for the third), reads as 0.
UploadResult ParseUploadResult(std::string_view value);
