#include "Client/Uploads/Manager/Result/UploadResult.h"

#include <limits>

namespace {

constexpr std::string_view kSuccess = "success=";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithSuccess(std::string_view value) {
  if (value.size() < kSuccess.size()) return false;
  for (std::size_t i = 0; i < kSuccess.size(); ++i) {
    if (Lower(value[i]) != kSuccess[i]) return false;
  }
  return true;
}

// The first run of digits at or after `from`; 0 when there is none or it exceeds `limit`.
std::uint64_t FirstNumber(std::string_view value, std::size_t from, std::uint64_t limit) {
  std::size_t at = from;
  while (at < value.size() && !IsDigit(value[at])) ++at;
  std::uint64_t number = 0;
  for (; at < value.size() && IsDigit(value[at]); ++at) {
    std::uint64_t const digit = std::uint64_t(value[at] - '0');
    if (number > (limit - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

UploadResult ParseUploadResult(std::string_view value) {
  UploadResult result;
  if (!StartsWithSuccess(value)) return result;
  std::size_t const first = value.find(',', kSuccess.size());
  if (first == std::string_view::npos) {
    result.form = UploadResultForm::FirstCommaMissing;
    return result;
  }
  std::size_t const second = value.find(',', first + 1);
  if (second == std::string_view::npos) {
    result.form = UploadResultForm::SecondCommaMissing;
    return result;
  }
  result.form = UploadResultForm::Success;
  std::uint64_t const wide = std::numeric_limits<std::uint64_t>::max();
  result.nextOffset = FirstNumber(value, kSuccess.size(), wide);
  result.rate = FirstNumber(value, first + 1, wide);
  result.chunkSize = std::uint32_t(FirstNumber(value, second + 1, std::numeric_limits<std::uint32_t>::max()));
  return result;
}
