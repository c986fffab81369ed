// The relay's "x-zln-upload-result:" header value: any bytes give one of the four forms without
// reading past the text, and the numbers of a success answer read back the same when written out
// in their plain form.

#include <string>

#include "Client/Uploads/Manager/Result/UploadResult.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > 4096 && !fuzz::SizeSweep()) return 0;
  // The input's own bytes, so that a read past the end is a read past libFuzzer's buffer.
  UploadResult const result = ParseUploadResult(std::string_view(reinterpret_cast<char const*>(data), size));
  if (result.form != UploadResultForm::Success) {
    fuzz::Check(result.nextOffset == 0 && result.rate == 0 && result.chunkSize == 0,
                "a failed answer carries numbers");
    return 0;
  }
  std::string const plain = "Success=" + std::to_string(result.nextOffset) + "," + std::to_string(result.rate) + "," +
                            std::to_string(result.chunkSize);
  UploadResult const again = ParseUploadResult(plain);
  fuzz::Check(again.form == UploadResultForm::Success, "the plain form is no success");
  fuzz::Check(again.nextOffset == result.nextOffset && again.rate == result.rate && again.chunkSize == result.chunkSize,
              "the numbers changed when written out");
  return 0;
}
