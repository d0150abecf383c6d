#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A moment broken into the Gregorian calendar's fields in the device time zone (month 1-12).
struct DateComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateComponents&) const = default;
};

// Date formats (ICU SimpleDateFormat patterns) in the device's time zone and locale, on the Gregorian
// calendar. Times are seconds since 1970. "yyyy" is the calendar year ("YYYY" would be the week year).
// Safe from any thread.
class DateFormat {
public:
    // The device settings; tests set them (e.g. "Asia/Shanghai", "zh_CN"). An empty text means the
    // system's own. setTimeZone refuses (false) an identifier ICU does not know.
    static bool setTimeZone(const std::string& identifier);
    static std::string timeZone();
    static void setLocale(const std::string& identifier);
    static std::string locale();
    static void resetDevice();

    // Reads what the first format or parse in the device zone and locale needs (the zone's rules, the locale's
    // digits and calendar data), so that a caller can have it read ahead of time off the main thread.
    static void prepare();

    // "Now": the main run loop's wall clock (the manual clock's in tests and scripts).
    static double now();

    static std::string format(double time, std::string_view pattern);
    // Strict parse of the whole text. With "yy", a four-digit year is taken literally and a two-digit one
    // falls in the hundred years starting 80 years before now. Nothing when the text does not fit. A pattern
    // of date fields only names a calendar day and gives that day's first moment: midnight, or 01:00 on a day
    // whose midnight the zone skips (São Paulo's 4 November 2018); a day the zone skips whole has none.
    static std::optional<double> parse(std::string_view text, std::string_view pattern);
    // The same through an ICU formatter every time; format and parse take a quicker way for plain numeric
    // patterns and give what these give (tests hold them to it).
    static std::string formatWithIcu(double time, std::string_view pattern);
    static std::optional<double> parseWithIcu(std::string_view text, std::string_view pattern);

    static DateComponents components(double time);
    // The moment of the given fields (month 1-12); out-of-range fields roll over as the calendar adds.
    static double timeFromComponents(const DateComponents& components);
    // Whole days from one moment to another in the device's calendar, truncated toward zero (negative when
    // to is earlier).
    static long long wholeDaysBetween(double from, double to);
    // Calendar days from one moment's date to another's in the device's calendar, whatever their hours: a day
    // of 23 or 25 hours, or one that starts at 01:00, counts as one.
    static long long calendarDaysBetween(double from, double to);
};

} // namespace foundation
