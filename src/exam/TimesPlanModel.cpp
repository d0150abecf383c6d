#include "exam/TimesPlanModel.h"

#include <algorithm>

namespace {

using foundation::Json;

void read(const Json& dict, const char* key, std::optional<std::string>& into) {
    into = foundation::textForm(foundation::find(dict, key));
}

// A plan and its day entries carry the same text fields.
template <class Record> void readCommonFields(const Json& dict, Record& record) {
    read(dict, "content", record.content);
    read(dict, "id", record.idField);
    read(dict, "plan_time", record.planTime);
    read(dict, "plan_time_d", record.planTimeD);
    read(dict, "plan_time_m", record.planTimeM);
    read(dict, "plan_time_y", record.planTimeY);
    read(dict, "title", record.title);
    read(dict, "type", record.type);
    read(dict, "uid", record.uid);
    read(dict, "update_time", record.updateTime);
    read(dict, "url", record.url);
}

} // namespace

TimesPlanChildrensModel::TimesPlanChildrensModel(const Json& dict) {
    readCommonFields(dict, *this);
}

TimesPlanModel::TimesPlanModel(const Json& dict) {
    RecordBudget budget;
    *this = TimesPlanModel(dict, budget);
}

TimesPlanModel::TimesPlanModel(const Json& dict, RecordBudget& budget) {
    if (const Json* list = foundation::find(dict, "children"); foundation::isArray(list)) {
        children.emplace();
        for (const Json& element : *list) {
            // An element that is no entry would only show an empty line.
            if (!element.is_object() || !budget.take()) continue;
            children->push_back(std::make_shared<TimesPlanChildrensModel>(element));
        }
        // The list reads last-first: turned once, where putting each entry in front moved all the others.
        std::reverse(children->begin(), children->end());
        children->shrink_to_fit();
    }
    readCommonFields(dict, *this);
    if (const Json* ym = foundation::find(dict, "plan_time_ym"); ym && !ym->is_null())
        planTimeYm = foundation::integerValue(ym);
}

double TimesPlanModel::getNormalHeight() const {
    return 83.0;
}

double TimesPlanModel::getOpenHeight() const {
    // Whole points: the entries are whole 32-point lines.
    return static_cast<double>(83 + 32 * static_cast<long long>(childCount()));
}

double TimesPlanModel::getEachChildrenHeight() const {
    return 32.0;
}
