#include <gtest/gtest.h>

#include <memory>

#include "Client/Logging/Usage/MeasureLoggerStream.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"

namespace app_event_cursor_test {
namespace {

TEST(AppEventCursorTest, TheFirstStepOfAWalkMakesTheLogsStreamAndLaterStepsKeepIt) {
  std::unique_ptr<AppEventCursor> cursor;
  MeasureLoggerStream& stream = MeasureLoggerStreamOf(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(static_cast<AppEventCursor*>(&stream), cursor.get());
  stream.offset = 42;
  stream.event.count = 3;
  MeasureLoggerStream& again = MeasureLoggerStreamOf(cursor);
  EXPECT_EQ(&again, &stream);
  EXPECT_EQ(again.offset, 42u);
  EXPECT_EQ(cursor->event.count, 3u);
}

TEST(AppEventCursorTest, ACursorSomeOtherTableMadeIsRefused) {
  struct OtherCursor : AppEventCursor {};
  std::unique_ptr<AppEventCursor> cursor = std::make_unique<OtherCursor>();
  AppEventCursor* const before = cursor.get();
  EXPECT_THROW(MeasureLoggerStreamOf(cursor), InspectorProcessTableContextError);
  EXPECT_EQ(cursor.get(), before);
}

}  // namespace
}  // namespace app_event_cursor_test
