#include "foundation/DateFormat.h"

#include "foundation/RunLoop.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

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

std::unique_ptr<icu::TimeZone> deviceTimeZone() {
    std::string id;
    {
        std::lock_guard lock(device().mutex);
        id = device().timeZone;
    }
    if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(id)));
}

icu::Locale deviceLocale() {
    std::lock_guard lock(device().mutex);
    return device().locale.empty() ? icu::Locale::getDefault() : icu::Locale(device().locale.c_str());
}

std::unique_ptr<icu::GregorianCalendar> calendar() {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(deviceTimeZone().release(), deviceLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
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
    deviceTimeZone()->getID(id);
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

double DateFormat::now() { return RunLoop::main().wallNow(); }

std::string DateFormat::format(double time, std::string_view pattern) {
    icu::SimpleDateFormat* format = formatter(pattern);
    if (!format) return {};
    icu::UnicodeString out;
    format->format(toUDate(time), out);
    return utf8(out);
}

std::optional<double> DateFormat::parse(std::string_view text, std::string_view pattern) {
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
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return toSeconds(parsed);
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

} // namespace foundation
