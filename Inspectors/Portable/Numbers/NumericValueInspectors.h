#pragma once
// Two small integer phrases: the first run of decimal digits in a string, and an integer (or
// the count of a frequency) rounded to a number of significant decimal digits.

class hertz;
class integer;
class inspector_string;

// The first run of ASCII digits, whatever stands before it (a "-" is not a sign). Throws
// NoSuchObject when there is no digit or the run exceeds the greatest integer.
integer numeric_value_of(inspector_string const& text);

// The value rounded to n significant digits, an exact half away from zero: 2 of 12345 is 12000,
// 0 of 567 is 1000. Throws NoSuchObject for n above 4294967295, for a result that rounding
// carries beyond the integers, and for the least integer, whose magnitude has no 64-bit form.
integer SigDigitsI_of(unsigned long long n, integer const& value);
hertz SigDigitsH_of(unsigned long long n, hertz const& value);
