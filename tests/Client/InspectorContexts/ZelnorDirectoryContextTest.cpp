#include <gtest/gtest.h>

#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Inspectors/Portable/Contexts/InspectorIDPContext.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace zelnor_directory_context_test {

using interrupter_test::ManualClock;
using interrupter_test::ManualCpuTime;
using interrupter_test::RecordingController;

TEST(ZelnorDirectoryContext, OffersTheDirectoryCacheAndTheIdentityProviderRecord) {
  RecordingController controller;
  {
    ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
    InspectorContextMaintainer const maintainer(&context);
    ActiveDirectoryInspectorContext const& directory =
        CurrentInspectorContext<ActiveDirectoryInspectorContext>();
    EXPECT_EQ(directory.GetActiveDirectoryUserCachePrefix(), "ADObjectUser_");
    EXPECT_EQ(&directory.GetActiveDirectoryLocalComputerCache(),
              &ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache());
    ComputerMetadata::The().displayName = "host";
    ZelnorADComputer copy;
    CurrentInspectorContext<InspectorIDPContext>().GetIDPComputerData(&copy);
    EXPECT_EQ(copy.displayName, "host");
    ComputerMetadata::The() = ZelnorADComputer();
  }
}

}  // namespace zelnor_directory_context_test
