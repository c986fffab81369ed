/*
 * Gives the language its month values: reads them from numbers and words, prints them in several
 * spellings, moves them by a count of months and measures the distance between two. Numbers and
 * computed months enter through FromNumber, which answers an out-of-range number with
 * NoSuchObject; words are looked up in the sorted kMonthWords table, whose entries are already a
 * core Month. Arithmetic works modulo 12 with the language's floored remainder, so it has no
 * special case for the year's end. The static objects at the end hand these functions to the
 * engine under their phrases while the program initializes.
 */
#include "Inspectors/Portable/Time/MonthInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"

char const* month_of_year::TypeName() { return "month"; }

namespace {

constexpr std::int64_t kMonthsPerYear = 12;

// The one range rule behind both ways into month_of_year: FromNumber applies it to a caller's
// number, the constructor to a Month that a cast may have filled with some other number. Both ends
// count, so 1 and 12 pass while 0 and 13 fail.
bool IsMonthNumber(std::int64_t number) { return number >= 1 && number <= kMonthsPerYear; }

// Sorted bytewise for the halving search; the table's owner test checks the order.
constexpr TokenTableAssociation<Month> kMonthWords[] = {
    {"apr", Month::April},           {"april", Month::April},       {"aug", Month::August},
    {"august", Month::August},       {"dec", Month::December},      {"december", Month::December},
    {"feb", Month::February},        {"febr", Month::February},     {"february", Month::February},
    {"jan", Month::January},         {"january", Month::January},   {"jul", Month::July},
    {"july", Month::July},           {"jun", Month::June},          {"june", Month::June},
    {"mar", Month::March},           {"march", Month::March},       {"may", Month::May},
    {"nov", Month::November},        {"november", Month::November}, {"oct", Month::October},
    {"october", Month::October},     {"sep", Month::September},     {"sept", Month::September},
    {"september", Month::September},
};

}  // namespace

// Hands out the same table that StringAsMonth searches, so a check of its order made through this
// function covers the lookup too. A word added out of order can be missed by the halving search
// although it stands in the table.
TokenTable<Month> MonthWords() { return TokenTable<Month>(kMonthWords); }

month_of_year::month_of_year(Month month) : m_month(month) {
  // The error differs from FromNumber's on purpose of meaning: InspectorInternalError marks a
  // caller that skipped its check, whereas NoSuchObject is an ordinary outcome of evaluating a
  // phrase.
  if (!IsMonthNumber(static_cast<std::int64_t>(month)))
    throw InspectorInternalError("month_of_year", __LINE__);
}

month_of_year month_of_year::FromNumber(std::int64_t number) {
  // The check comes before the cast, so the constructor receives a named month. It also runs on
  // the full 64-bit number, before any narrowing to the enumeration's type could turn a large
  // number into a valid month.
  if (!IsMonthNumber(number)) throw NoSuchObject();
  return month_of_year(static_cast<Month>(number));
}

// The true asks for the leap-year length, which matters for February alone: 29 instead of 28.
unsigned month_of_year::LeapYearLength() const { return DaysIn(m_month, true); }

month_of_year january_of() { return month_of_year(Month::January); }
month_of_year february_of() { return month_of_year(Month::February); }
month_of_year march_of() { return month_of_year(Month::March); }
month_of_year april_of() { return month_of_year(Month::April); }
month_of_year may_of() { return month_of_year(Month::May); }
month_of_year june_of() { return month_of_year(Month::June); }
month_of_year july_of() { return month_of_year(Month::July); }
month_of_year august_of() { return month_of_year(Month::August); }
month_of_year september_of() { return month_of_year(Month::September); }
month_of_year october_of() { return month_of_year(Month::October); }
month_of_year november_of() { return month_of_year(Month::November); }
month_of_year december_of() { return month_of_year(Month::December); }

month_of_year IntegerAsMonth(integer const& number) { return month_of_year::FromNumber(number.Value()); }

month_of_year StringAsMonth(inspector_string const& text) {
  // The lookup answers a pointer to the matched entry's month, or null when no word matches, so
  // the null test must precede the dereference below.
  Month const* const month = LookUpCalendarWord(MonthWords(), text.Bytes());
  if (month == nullptr) throw NoSuchObject();
  return month_of_year(*month);
}

integer MonthAsInteger(month_of_year const& month) { return integer(month.Number()); }

inspector_string MonthAsString(month_of_year const& month) {
  return CalendarString(FullNameOfMonth(month.AsMonth()));
}

inspector_string MonthAsThreeLetters(month_of_year const& month) {
  return CalendarString(MonthToText(month.AsMonth()));
}

inspector_string MonthAsTwoDigits(month_of_year const& month) {
  return CalendarString(MonthToTwoDigits(month.AsMonth()));
}

month_of_year operator+(month_of_year const& month, month_count const& months) {
  // Floored, so that a negative count moves back and the sum stays within 0..22.
  integer const offset = integer(months.Value()) % integer(kMonthsPerYear);
  // Subtracting 1 makes the month zero-based for the modulo, and adding 1 restores the numbering.
  // November plus 3 months: 10 + 3 = 13, 13 % 12 = 1, so month 2, February. January plus -1 month:
  // the offset is 11, 0 + 11 = 11, so month 12, December. The built-in % suffices here because the
  // sum is never negative.
  return month_of_year::FromNumber((month.Number() - 1 + offset.Value()) % kMonthsPerYear + 1);
}

month_of_year operator+(month_count const& months, month_of_year const& month) { return month + months; }

// Negating the count and adding reuses the wrapping above. March minus 5 months: -5 modulo 12 is
// 7, 2 + 7 = 9, so month 10, October. The negation is the checked one of month_count and runs
// before the modulo.
month_of_year operator-(month_of_year const& month, month_count const& months) { return month + -months; }

month_count operator-(month_of_year const& a, month_of_year const& b) {
  // The numbers differ by -11 to 11, and the language's floored % folds that into 0..11; the
  // built-in one would leave negative results. February minus November is 2 - 11 = -9, which
  // becomes 3 months. Equal months give 0, and adding the result to b leads back to a.
  return month_count((integer(a.Number() - b.Number()) % integer(kMonthsPerYear)).Value());
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_of_year const& month) {
  // The narrowing loses nothing, as a month number is 1 to 12. Changing the width or the numbering
  // would change the fingerprint of every month.
  unsigned char const byte = static_cast<unsigned char>(month.Number());
  Fingerprint_Byte_Range(fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit. The same words with an integer
// argument (a day of the year) or of an integer (a month of that year) belong to those types'
// files, and "month" without argument is one month (the number of months' file).
Type<month_of_year, Fingerprintable> const monthType;
// Order is by place in the year and does not wrap: December is greater than January, although
// December plus 1 month is January.
ComparableInspectorRegistration<month_of_year> const monthComparable(DependsOnlyOnParameters);
// The twelve plurals are the singular with an s added, whatever English would do, as in "januarys"
// and "marchs".
GlobalProperty<month_of_year> const january("january", "januarys", january_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const february("february", "februarys", february_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const march("march", "marchs", march_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const april("april", "aprils", april_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const may("may", "mays", may_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const june("june", "junes", june_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const july("july", "julys", july_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const august("august", "augusts", august_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const september("september", "septembers", september_of,
                                              DependsOnlyOnParameters);
GlobalProperty<month_of_year> const october("october", "octobers", october_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const november("november", "novembers", november_of, DependsOnlyOnParameters);
GlobalProperty<month_of_year> const december("december", "decembers", december_of, DependsOnlyOnParameters);
// The phrase with an integer and the integer cast below share IntegerAsMonth, and the phrase with
// a text shares StringAsMonth with the string cast. The two forms therefore accept the same input
// and fail alike.
PropertyByIndexOfWorld<month_of_year, integer> const monthOfInteger("month", "months", IntegerAsMonth,
                                                                    DependsOnlyOnParameters);
NamedGlobalProperty<month_of_year> const monthOfText("month", "months", StringAsMonth,
                                                     DependsOnlyOnParameters);
Cast<integer, month_of_year> const integerAsMonth("month", IntegerAsMonth, DependsOnlyOnParameters);
Cast<month_of_year, integer> const monthAsInteger("integer", MonthAsInteger, DependsOnlyOnParameters);
Cast<inspector_string, month_of_year> const stringAsMonth("month", StringAsMonth, DependsOnlyOnParameters);
Cast<month_of_year, inspector_string> const monthAsString("string", MonthAsString, DependsOnlyOnParameters);
// Three casts lead from a month to a string and are told apart by name: for September, "string"
// gives the full name, "three letters" the short one and "two digits" gives 09.
Cast<month_of_year, inspector_string> const monthAsThreeLetters("three letters", MonthAsThreeLetters,
                                                                DependsOnlyOnParameters);
Cast<month_of_year, inspector_string> const monthAsTwoDigits("two digits", MonthAsTwoDigits,
                                                             DependsOnlyOnParameters);
// Addition is registered for both operand orders, but subtraction takes the month on the left: no
// count minus a month is defined. The difference of two months is a count, not a month.
OperatorPlus<month_of_year, month_count, month_of_year> const monthPlusMonths(DependsOnlyOnParameters);
OperatorPlus<month_count, month_of_year, month_of_year> const monthsPlusMonth(DependsOnlyOnParameters);
BinaryOperatorMinus<month_of_year, month_count, month_of_year> const monthMinusMonths(
    DependsOnlyOnParameters);
BinaryOperatorMinus<month_of_year, month_of_year, month_count> const monthDifference(DependsOnlyOnParameters);

}  // namespace
