#include <gtest/gtest.h>

#include <cstdint>

#include "Core/Ascii/TokenTable.h"
#include "Core/Calendar.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"
#include "Inspectors/Portable/Time/DayOfYearInspectors.h"
#include "Inspectors/Portable/Time/MonthAndYearInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"
#include "Inspectors/Portable/Time/YearInspectors.h"

namespace {

template <typename T>
std::uint32_t FingerprintOf(T const& value) {
  Fingerprinter fingerprinter;
  fingerprinter << value;
  return fingerprinter.Sum();
}

std::uint32_t FingerprintOfByte(unsigned char byte) {
  Fingerprinter fingerprinter;
  Fingerprint_Byte_Range(fingerprinter, &byte, &byte + 1);
  return fingerprinter.Sum();
}

}  // namespace

// The word lookups search by halving, which finds nothing in a table out of order.
TEST(CalendarInspectorsTest, WordTablesAreInSearchOrder) {
  EXPECT_EQ(MonthWords().Size(), 25u);
  EXPECT_TRUE(MonthWords().IsSorted());
  EXPECT_EQ(DayOfWeekWords().Size(), 14u);
  EXPECT_TRUE(DayOfWeekWords().IsSorted());
}

// Numbers from outside (an integer, a date's record) go through the checked factories, which
// refuse without value; only a number the program itself got wrong reaches the assertion.
TEST(CalendarInspectorsTest, CheckedFactoriesRefuseWhatTheAssertionWouldCatch) {
  for (std::int64_t const number : {std::int64_t{0}, std::int64_t{13}, std::int64_t{-1}, std::int64_t{256}}) {
    EXPECT_THROW(month_of_year::FromNumber(number), NoSuchObject) << number;
  }
  EXPECT_EQ(month_of_year::FromNumber(12).AsMonth(), Month::December);
  EXPECT_THROW((void)month_of_year(Month::None), InspectorInternalError);
  EXPECT_THROW(month_of_year(static_cast<Month>(13)), InspectorInternalError);

  for (std::int64_t const number : {std::int64_t{7}, std::int64_t{-1}, std::int64_t{263}}) {
    EXPECT_THROW(day_of_week::FromNumber(number), NoSuchObject) << number;
  }
  EXPECT_EQ(day_of_week::FromNumber(6).AsDayOfWeek(), DayOfWeek::Saturday);
  EXPECT_THROW(day_of_week(static_cast<DayOfWeek>(7)), InspectorInternalError);

  EXPECT_THROW(day_of_month(0), NoSuchObject);
  EXPECT_THROW(day_of_month(32), NoSuchObject);
  EXPECT_THROW(year(-1), NoSuchObject);
  EXPECT_THROW(year(1'000'000), NoSuchObject);
  EXPECT_THROW(day_of_year(february_of(), day_of_month(30)), NoSuchObject);
  EXPECT_EQ(day_of_year(february_of(), day_of_month(29)).Day().Value(), 29);
}

// Stored fingerprints outlive the program: a month and a weekday are one byte of their number,
// a day of month and a year the 8 bytes of an integer, and the pairs their fields in order.
TEST(CalendarInspectorsTest, FingerprintsAreTheFieldsInOrder) {
  EXPECT_EQ(FingerprintOf(march_of()), FingerprintOfByte(3));
  EXPECT_EQ(FingerprintOf(saturday_of()), FingerprintOfByte(6));
  EXPECT_EQ(FingerprintOf(day_of_month(5)), FingerprintOf(integer(5)));
  EXPECT_EQ(FingerprintOf(year(2024)), FingerprintOf(integer(2024)));
  EXPECT_EQ(FingerprintOf(month_count(-3)), FingerprintOf(integer(-3)));

  Fingerprinter marchFifth;
  marchFifth << march_of() << integer(5);
  EXPECT_EQ(FingerprintOf(day_of_year(march_of(), day_of_month(5))), marchFifth.Sum());
  EXPECT_NE(FingerprintOf(day_of_year(march_of(), day_of_month(5))),
            FingerprintOf(day_of_year(may_of(), day_of_month(3))));

  Fingerprinter march2024;
  march2024 << march_of() << integer(2024);
  EXPECT_EQ(FingerprintOf(month_and_year(march_of(), year(2024))), march2024.Sum());
}
