#include "exam/TimesPlanModel.h"

namespace {

using foundation::Json;

void read(const Json& dict, const char* key, std::optional<std::string>& into) {
    into = foundation::textForm(foundation::find(dict, key));
}

} // namespace

TimesPlanChildrensModel::TimesPlanChildrensModel(const Json& dict) {
    read(dict, "content", content);
    read(dict, "id", idField);
    read(dict, "plan_time", planTime);
    read(dict, "plan_time_d", planTimeD);
    read(dict, "plan_time_m", planTimeM);
    read(dict, "plan_time_y", planTimeY);
    read(dict, "title", title);
    read(dict, "type", type);
    read(dict, "uid", uid);
    read(dict, "update_time", updateTime);
    read(dict, "url", url);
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
    read(dict, "content", content);
    read(dict, "id", idField);
    read(dict, "plan_time", planTime);
    read(dict, "plan_time_d", planTimeD);
    read(dict, "plan_time_m", planTimeM);
    read(dict, "plan_time_y", planTimeY);
    if (const Json* ym = foundation::find(dict, "plan_time_ym"); ym && !ym->is_null())
        planTimeYm = foundation::integerValue(ym);
    read(dict, "title", title);
    read(dict, "type", type);
    read(dict, "uid", uid);
    read(dict, "update_time", updateTime);
    read(dict, "url", url);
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
