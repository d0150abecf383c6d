/*
 * Implements the reply helpers. Parsing wraps the foundation JSON reader, which can require an
 * object at the top or hand each element of "data" to callbacks as it is read. Each status test
 * looks up "status" once and applies one or two comparisons. RecordBudget counts the records taken
 * and the ones refused once the limit is reached, and parseRows logs the refused count.
 */
#include "core/ReplyEnvelope.h"

#include "foundation/Console.h"
#include "foundation/Values.h"

namespace {

// Shared by the four status tests so that each reads the same key the same way.
const nlohmann::json* status(const nlohmann::json& reply) { return foundation::find(reply, "status"); }

} // namespace

bool RecordBudget::take() {
    // Once spent, a call only counts. m_taken stops at kMostRecords, so leftOut equals the number
    // of refused takes.
    if (spent()) {
        ++m_leftOut;
        return false;
    }
    ++m_taken;
    return true;
}

void RecordBudget::giveBack() {
    // The guard keeps a giveBack at zero from wrapping the unsigned count around to its largest
    // value.
    if (m_taken > 0) --m_taken;
}

void ReplyEnvelope::tellLeftOut(std::size_t leftOut) {
    foundation::Console::log("a reply's list was cut at its first " + std::to_string(RecordBudget::kMostRecords) +
                             " records: " + std::to_string(leftOut) + " more left out");
}

std::optional<nlohmann::json> ReplyEnvelope::parse(std::string_view body) { return foundation::parseJson(body); }

std::optional<nlohmann::json> ReplyEnvelope::parseObject(std::string_view body) {
    std::optional<nlohmann::json> parsed = foundation::parseJson(body);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<nlohmann::json> ReplyEnvelope::parseTakingData(std::string_view body, bool objectOnly,
                                                             const std::function<void()>& begin,
                                                             const std::function<void(nlohmann::json&&)>& element) {
    // The option names "data" as the list to stream: begin runs when it starts and element runs
    // for each item.
    std::optional<nlohmann::json> parsed = foundation::parseJson(body, {"data", begin, element});
    // An array at the top passes only when objectOnly is false, which is what parseWithRows asks
    // for.
    if (!parsed || (objectOnly && !parsed->is_object())) {
        return std::nullopt;
    }
    return parsed;
}

bool ReplyEnvelope::statusIntegerValueIsOne(const nlohmann::json& reply) {
    return foundation::integerValueIsOne(status(reply));
}

bool ReplyEnvelope::statusEqualsNumberOne(const nlohmann::json& reply) {
    return foundation::isEqualToNumberOne(status(reply));
}

bool ReplyEnvelope::statusIsTextZeroOrNumberOne(const nlohmann::json& reply) {
    const nlohmann::json* value = status(reply);
    // One lookup serves both comparisons, so the text "1" and the number 0 both fail here.
    return foundation::isEqualToText(value, "0") || foundation::isEqualToNumberOne(value);
}

bool ReplyEnvelope::statusIsTextOneOrNumberOne(const nlohmann::json& reply) {
    const nlohmann::json* value = status(reply);
    return foundation::isEqualToText(value, "1") || foundation::isEqualToNumberOne(value);
}

std::optional<std::string> ReplyEnvelope::msg(const nlohmann::json& reply) {
    return foundation::textForm(foundation::find(reply, "msg"));
}

const nlohmann::json* ReplyEnvelope::data(const nlohmann::json& reply) { return foundation::find(reply, "data"); }
