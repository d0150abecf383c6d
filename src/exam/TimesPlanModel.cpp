#include "exam/TimesPlanModel.h"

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
    if (const Json* list = foundation::find(dict, "children"); foundation::isArray(list)) {
        children.emplace();
        // Each entry goes in at the front, so the list reads last-first.
        for (const Json& element : *list) {
            // An element that is no entry would only show an empty line.
            if (!element.is_object()) continue;
            children->insert(children->begin(), std::make_shared<TimesPlanChildrensModel>(element));
        }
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
