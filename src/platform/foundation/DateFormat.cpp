#include "foundation/DateFormat.h"

#include "foundation/RunLoop.h"

#include <unicode/gregocal.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {

namespace {

struct Device {
    std::mutex mutex;
    std::string timeZone;  // empty: the system's
    std::string locale;    // empty: the system's
};

Device& device() {
    static Device d;
    return d;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Reading a zone's rules costs far more than copying them: the zones read are kept and copies handed out.
// The system's zone is read at its first use, as the platform reads it once per process.
std::unique_ptr<icu::TimeZone> deviceTimeZone() {
    std::lock_guard lock(device().mutex);
    static std::map<std::string, std::unique_ptr<icu::TimeZone>> zones;
    const std::string& id = device().timeZone;
    auto found = zones.find(id);
    if (found == zones.end()) {
        std::unique_ptr<icu::TimeZone> zone(id.empty() ? icu::TimeZone::detectHostTimeZone()
                                                       : icu::TimeZone::createTimeZone(unicode(id)));
        if (!zone) return nullptr;
        if (zones.size() >= 32) zones.clear();
        found = zones.emplace(id, std::move(zone)).first;
    }
    return std::unique_ptr<icu::TimeZone>(found->second->clone());
}

icu::Locale deviceLocale() {
    std::lock_guard lock(device().mutex);
    return device().locale.empty() ? icu::Locale::getDefault() : icu::Locale(device().locale.c_str());
}

// A calendar in the device zone and locale. Building one reads the locale's week data, which costs far more
// than copying one: each thread keeps one built calendar per zone and locale and hands out copies (every user
// sets the time or clears the fields first).
std::unique_ptr<icu::GregorianCalendar> calendar() {
    std::unique_ptr<icu::TimeZone> zone = deviceTimeZone();
    if (!zone) return nullptr;
    const icu::Locale locale = deviceLocale();
    icu::UnicodeString id;
    zone->getID(id);
    const std::string key = utf8(id) + '\0' + locale.getName();
    thread_local std::map<std::string, std::unique_ptr<icu::GregorianCalendar>> built;
    auto found = built.find(key);
    if (found == built.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), locale, status);
        if (U_FAILURE(status)) return nullptr;
        if (built.size() >= 16) built.clear();
        found = built.emplace(key, std::move(cal)).first;
    }
    return std::unique_ptr<icu::GregorianCalendar>(found->second->clone());
}

std::unique_ptr<icu::SimpleDateFormat> newFormatter(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), deviceLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return nullptr;
    format->adoptCalendar(cal.release());
    return format;
}

// Building a formatter (pattern, locale data, time zone) costs far more than using one, and one formatter
// may not be used by two threads at once: each thread keeps one per pattern, per device time zone and
// locale, so that changing either builds new ones.
icu::SimpleDateFormat* formatter(std::string_view pattern) {
    std::string key(pattern);
    {
        std::lock_guard lock(device().mutex);
        key += '\0';
        key += device().timeZone;
        key += '\0';
        key += device().locale;
    }
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
    auto found = formatters.find(key);
    if (found != formatters.end()) return found->second.get();
    auto made = newFormatter(pattern);
    if (!made) return nullptr;
    // A few patterns are in use; a long run that changes zones keeps only the latest ones.
    if (formatters.size() >= 64) formatters.clear();
    return formatters.emplace(std::move(key), std::move(made)).first->second.get();
}

UDate toUDate(double seconds) { return seconds * 1000.0; }
double toSeconds(UDate date) { return date / 1000.0; }

// Plain numeric patterns ("yyyy-MM-dd", "HH:mm", "yyyy-MM-dd HH:mm:ss") are written and read without an ICU
// formatter: building one costs more than the rest of a start of the shell, its number parser alone
// (the first parse in the process) several million instructions. The quick path gives what the formatter
// gives, or leaves the case to it: only numeric fields of the calendar (year, month, day, hour, minute,
// second), ASCII separators, ASCII digits in the device locale's numbering; a text the quick reading is not
// sure of goes to the formatter, which decides.
struct Piece {
    char letter = 0;  // 0: a literal character
    int count = 0;
    char literal = 0;
};

std::optional<std::vector<Piece>> numericPattern(std::string_view pattern, bool forParsing) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter) {
            std::size_t end = i;
            while (end < pattern.size() && pattern[end] == c) ++end;
            const int count = static_cast<int>(end - i);
            if (!std::strchr("yMdHms", c)) return std::nullopt;
            if (c != 'y' && count > 2) return std::nullopt; // "MMM" is a month's name
            // Abutting numeric fields are read with fixed widths: left to the formatter.
            if (forParsing && !pieces.empty() && pieces.back().letter) return std::nullopt;
            pieces.push_back({c, count, 0});
            i = end;
            continue;
        }
        // Quotes, non-ASCII text and (when reading) spaces follow rules of their own.
        const bool plain = forParsing ? std::strchr("-:/.", c) != nullptr && c != 0
                                      : c >= 0x20 && c < 0x7f && c != '\'';
        if (!plain) return std::nullopt;
        pieces.push_back({0, 0, c});
        ++i;
    }
    return pieces;
}

// Whether the device locale writes numbers with the ASCII digits (its default numbering system is "latn").
bool asciiDigits(const icu::Locale& locale) {
    // Every English and Chinese locale, and the root one, writes ASCII digits unless a "numbers" keyword says
    // otherwise: these need no locale data (reading a locale's numbering system costs milliseconds at its
    // first use in the process).
    const std::string_view language = locale.getLanguage();
    if (language.empty() || language == "en" || language == "zh") {
        char numbers[32] = {};
        UErrorCode status = U_ZERO_ERROR;
        if (locale.getKeywordValue("numbers", numbers, sizeof numbers, status) == 0 && U_SUCCESS(status)) return true;
    }
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    std::lock_guard lock(mutex);
    auto found = known.find(locale.getName());
    if (found != known.end()) return found->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberingSystem> numbering(icu::NumberingSystem::createInstance(locale, status));
    const bool ascii = U_SUCCESS(status) && numbering && !numbering->isAlgorithmic() && numbering->getRadix() == 10 &&
                       std::strcmp(numbering->getName(), "latn") == 0;
    if (known.size() >= 64) known.clear();
    known.emplace(locale.getName(), ascii);
    return ascii;
}

UCalendarDateFields fieldOf(char letter) {
    switch (letter) {
    case 'y': return UCAL_YEAR;
    case 'M': return UCAL_MONTH;
    case 'd': return UCAL_DATE;
    case 'H': return UCAL_HOUR_OF_DAY;
    case 'm': return UCAL_MINUTE;
    default: return UCAL_SECOND;
    }
}

void appendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

std::optional<std::string> quickFormat(double time, std::string_view pattern) {
    auto pieces = numericPattern(pattern, false);
    if (!pieces || !asciiDigits(deviceLocale())) return std::nullopt;
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(time), status);
    std::string out;
    for (const Piece& piece : *pieces) {
        if (!piece.letter) {
            out += piece.literal;
            continue;
        }
        long long value = cal->get(fieldOf(piece.letter), status);
        if (piece.letter == 'M') ++value;
        if (value < 0) return std::nullopt;
        // "yy" is the year's last two digits; every other count is a minimum width.
        if (piece.letter == 'y' && piece.count == 2) value %= 100;
        appendPadded(out, value, piece.count);
    }
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<double> quickParse(std::string_view text, std::string_view pattern) {
    auto pieces = numericPattern(pattern, true);
    if (!pieces || !asciiDigits(deviceLocale())) return std::nullopt;
    struct Value {
        UCalendarDateFields field;
        int value;
    };
    std::vector<Value> values;
    std::size_t at = 0;
    auto isDigit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (const Piece& piece : *pieces) {
        if (!piece.letter) {
            if (at >= text.size() || text[at] != piece.literal) return std::nullopt;
            ++at;
            continue;
        }
        if (piece.letter == 'y' && piece.count > 4) return std::nullopt;
        std::size_t end = at;
        while (isDigit(end) && end - at < 5) ++end;
        const std::size_t digits = end - at;
        if (isDigit(end)) return std::nullopt;
        // A year of four digits is taken as it stands; a two-digit one ("16") falls in the moving window.
        const bool fits = piece.letter == 'y' ? digits == 4 : piece.count == 2 ? digits == 2 : digits == 1 || digits == 2;
        if (!fits) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < end; ++i) value = value * 10 + (text[i] - '0');
        values.push_back({fieldOf(piece.letter), piece.letter == 'M' ? value - 1 : value});
        at = end;
    }
    if (at != text.size()) return std::nullopt;
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return std::nullopt;
    // As the strict formatter: fields not in the pattern as a cleared calendar has them, every field in its
    // range; a local time the zone skips is left to the formatter, which decides.
    cal->setLenient(false);
    cal->clear();
    for (const Value& v : values) cal->set(v.field, v.value);
    UErrorCode status = U_ZERO_ERROR;
    UDate date = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return toSeconds(date);
}

// Whether a pattern holds date fields only (era, year, quarter, month, week, day, weekday): no time of day
// and no zone, so that a text in it names a calendar day.
bool namesOnlyADay(std::string_view pattern) {
    bool quoted = false;
    for (const char c : pattern) {
        if (c == '\'') quoted = !quoted;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!quoted && letter && !std::strchr("GyYuUrQqMLlwWdDFgEec", c)) return false;
    }
    return true;
}

// The strict formatter refuses a midnight that the device zone skips (a daylight saving that starts at
// 00:00), and with it a real calendar day when the text names only the day. The text is read again in UTC,
// which skips nothing, to learn the day it names, and that day's first moment in the device zone is taken.
std::optional<double> firstMomentOfNamedDay(const icu::SimpleDateFormat& format, std::string_view pattern,
                                            const icu::UnicodeString& input) {
    // A refused text is no rarity (the picker tries its patterns in turn): each thread keeps its UTC copies.
    std::string key(pattern);
    key += '\0';
    key += deviceLocale().getName();
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> utcFormatters;
    auto found = utcFormatters.find(key);
    if (found == utcFormatters.end()) {
        std::unique_ptr<icu::SimpleDateFormat> made(format.clone());
        if (!made) return std::nullopt;
        made->setTimeZone(*icu::TimeZone::getGMT());
        if (utcFormatters.size() >= 64) utcFormatters.clear();
        found = utcFormatters.emplace(std::move(key), std::move(made)).first;
    }
    icu::SimpleDateFormat* inUtc = found->second.get();
    UErrorCode windowStatus = U_ZERO_ERROR;
    inUtc->set2DigitYearStart(format.get2DigitYearStart(windowStatus), windowStatus);
    if (U_FAILURE(windowStatus)) return std::nullopt;
    icu::ParsePosition position(0);
    const UDate named = inUtc->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    std::unique_ptr<icu::Calendar> utcDay(inUtc->getCalendar()->clone());
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!utcDay || !cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    utcDay->setTime(named, status);
    const int32_t year = utcDay->get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = utcDay->get(UCAL_MONTH, status);
    const int32_t day = utcDay->get(UCAL_DATE, status);
    cal->setLenient(true);
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month);
    cal->set(UCAL_DATE, day);
    const UDate first = cal->getTime(status);
    // A day the zone skips whole (Samoa's 30 December 2011) has no first moment: the next day's is not it.
    cal->setTime(first, status);
    if (U_FAILURE(status) || cal->get(UCAL_EXTENDED_YEAR, status) != year || cal->get(UCAL_MONTH, status) != month ||
        cal->get(UCAL_DATE, status) != day)
        return std::nullopt;
    return toSeconds(first);
}

} // namespace

bool DateFormat::setTimeZone(const std::string& identifier) {
    if (!identifier.empty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
        if (!zone || *zone == icu::TimeZone::getUnknown()) return false;
    }
    std::lock_guard lock(device().mutex);
    device().timeZone = identifier;
    return true;
}

std::string DateFormat::timeZone() {
    icu::UnicodeString id;
    auto zone = deviceTimeZone();
    if (!zone) return {};
    zone->getID(id);
    return utf8(id);
}

void DateFormat::setLocale(const std::string& identifier) {
    std::lock_guard lock(device().mutex);
    device().locale = identifier;
}

std::string DateFormat::locale() { return deviceLocale().getName(); }

void DateFormat::resetDevice() {
    std::lock_guard lock(device().mutex);
    device().timeZone.clear();
    device().locale.clear();
}

void DateFormat::prepare() {
    asciiDigits(deviceLocale());
    calendar();
}

double DateFormat::now() { return RunLoop::main().wallNow(); }

std::string DateFormat::format(double time, std::string_view pattern) {
    if (auto quick = quickFormat(time, pattern)) return *quick;
    return formatWithIcu(time, pattern);
}

std::optional<double> DateFormat::parse(std::string_view text, std::string_view pattern) {
    if (auto quick = quickParse(text, pattern)) return quick;
    return parseWithIcu(text, pattern);
}

std::string DateFormat::formatWithIcu(double time, std::string_view pattern) {
    icu::SimpleDateFormat* format = formatter(pattern);
    if (!format) return {};
    icu::UnicodeString out;
    format->format(toUDate(time), out);
    return utf8(out);
}

std::optional<double> DateFormat::parseWithIcu(std::string_view text, std::string_view pattern) {
    icu::SimpleDateFormat* format = formatter(pattern);
    if (!format) return std::nullopt;
    format->setLenient(false);
    // The two-digit-year window follows our clock, not the machine's.
    std::unique_ptr<icu::Calendar> cal(format->getCalendar()->clone());
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(now()), status);
    cal->add(UCAL_YEAR, -80, status);
    UDate windowStart = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    format->set2DigitYearStart(windowStart, status);
    if (U_FAILURE(status)) return std::nullopt;

    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    UDate parsed = format->parse(input, position);
    if (position.getErrorIndex() < 0 && position.getIndex() == input.length()) return toSeconds(parsed);
    if (namesOnlyADay(pattern)) return firstMomentOfNamedDay(*format, pattern, input);
    return std::nullopt;
}

DateComponents DateFormat::components(double time) {
    DateComponents parts;
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return parts;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(time), status);
    parts.year = cal->get(UCAL_EXTENDED_YEAR, status);
    parts.month = cal->get(UCAL_MONTH, status) + 1;
    parts.day = cal->get(UCAL_DATE, status);
    parts.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    parts.minute = cal->get(UCAL_MINUTE, status);
    parts.second = cal->get(UCAL_SECOND, status);
    return U_SUCCESS(status) ? parts : DateComponents{};
}

double DateFormat::timeFromComponents(const DateComponents& parts) {
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return 0;
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, parts.year);
    cal->set(UCAL_MONTH, parts.month - 1);
    cal->set(UCAL_DATE, parts.day);
    cal->set(UCAL_HOUR_OF_DAY, parts.hour);
    cal->set(UCAL_MINUTE, parts.minute);
    cal->set(UCAL_SECOND, parts.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate date = cal->getTime(status);
    return U_SUCCESS(status) ? toSeconds(date) : 0;
}

long long DateFormat::wholeDaysBetween(double from, double to) {
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return 0;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(from), status);
    int32_t days = cal->fieldDifference(toUDate(to), UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

long long DateFormat::calendarDaysBetween(double from, double to) {
    std::unique_ptr<icu::GregorianCalendar> cal = calendar();
    if (!cal) return 0;
    // The Julian day field numbers the local calendar dates: the count ignores how long each day is.
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(from), status);
    const long long fromDay = cal->get(UCAL_JULIAN_DAY, status);
    cal->setTime(toUDate(to), status);
    const long long toDay = cal->get(UCAL_JULIAN_DAY, status);
    return U_SUCCESS(status) ? toDay - fromDay : 0;
}

} // namespace foundation
