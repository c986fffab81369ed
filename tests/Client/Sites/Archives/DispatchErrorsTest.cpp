// The transfer status of the exception that ended a gather step, and the bounds of archives.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Client/Sites/Archives/ArchiveLimits.h"
#include "Client/Sites/Archives/DispatchErrors.h"
#include "Files/FileErrors.h"
#include "Inspectors/Portable/Client/DeferredAction.h"

namespace dispatch_errors_test {

using Code = TransportStatus::TransportStatusCode;

TransportStatus StatusOf(std::function<void()> const& fail) {
  try {
    fail();
  } catch (...) {
    return DispatchErrors::Gather();
  }
  ADD_FAILURE() << "nothing was thrown";
  return TransportStatus::Success();
}

TEST(DispatchErrors, MapsFileAndFormatErrorsToFileOperationAndTheRestToUndefined) {
  struct Case {
    char const* label;
    std::function<void()> fail;
    Code code;
    char const* text;
  };
  char const* const fileText = "Unable to delete, move, or set attributes of file during site synchronization.";
  char const* const undefinedText = "Undefined error condition.";
  for (Case const& c : std::vector<Case>{
           {"file error", [] { throw FileIOError(5); }, Code::SiteFileOperationError, fileText},
           {"end of file", [] { throw EndOfFileError(); }, Code::SiteFileOperationError, fileText},
           {"format error", [] { throw FormatError(); }, Code::SiteFileOperationError, fileText},
           {"archive refused", [] { throw ArchiveExpandsTooFar(); }, Code::SiteFileOperationError, fileText},
           {"end of data", [] { throw NoMoreData(); }, Code::UndefinedError, undefinedText},
           {"standard", [] { throw std::runtime_error("x"); }, Code::UndefinedError, undefinedText},
           {"number", [] { throw 7; }, Code::UndefinedError, undefinedText}}) {
    SCOPED_TRACE(c.label);
    TransportStatus const status = StatusOf(c.fail);
    EXPECT_EQ(status.m_code, c.code);
    EXPECT_EQ(std::string(AsStringView(status.TransportStatusCodeAsText())), c.text);
  }
}

TEST(DispatchErrors, PassesADeferredActionOn) {
  EXPECT_THROW(StatusOf([] { throw DeferredAction(); }), DeferredAction);
}

TEST(ArchiveLimits, AllowsTheRatioTimesTheArchiveButNeverLessThanTheFloor) {
  ArchiveLimits limits;
  limits.maxExpansionRatio = 10;
  limits.minExpandedBytes = 1000;
  struct Case {
    std::uint64_t ratio;
    std::uint64_t archive;
    std::uint64_t allowance;
  };
  for (Case const& c : std::vector<Case>{{10, 0, 1000},
                                         {10, 100, 1000},
                                         {10, 101, 1010},
                                         {10, UINT64_MAX / 10, UINT64_MAX / 10 * 10},
                                         {10, UINT64_MAX / 10 + 1, UINT64_MAX},
                                         {0, 5000, 1000}}) {
    SCOPED_TRACE(c.archive);
    limits.maxExpansionRatio = c.ratio;
    EXPECT_EQ(limits.ExpandedAllowance(c.archive), c.allowance);
  }
}

}  // namespace dispatch_errors_test
