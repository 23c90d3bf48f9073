#pragma once
// Dates and times as the user's locale writes them. The locale is the one
// the C library would take for times (LC_ALL, else LC_TIME, else LANG); its
// formats and names come from Qt's own locale data, so a locale works
// whether or not the C library has it installed. Texts are UTF-8.
#include <string>

// A calendar date and wall-clock time (month 1 to 12).
struct TDateTimeFields {
  int Year = 1970;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// The name of the time locale as the environment gives it; "C" when unset.
std::string TimeLocaleName();

// The time locale's long date and short time formats, as date pictures:
// "dddd" day name, "ddd" its abbreviation, "MMMM" month name, "MMM" its
// abbreviation, "d"/"dd" day, "M"/"MM" month, "yyyy" year, "h"/"hh" 12-hour,
// "H"/"HH" 24-hour, "mm" minutes, "ss" seconds, "AP" AM/PM, 'quoted' text.
// The letters are case-sensitive ("MM" month, "mm" minutes).
std::string LongDateFormat();
std::string ShortTimeFormat();

// The date and time formatted with a picture, names in the time locale.
std::string FormatDateTime(const std::string& picture, const TDateTimeFields& t);
