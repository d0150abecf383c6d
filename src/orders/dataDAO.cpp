#include "orders/dataDAO.h"

#include "app/AppDelegate.h"
#include "foundation/Files.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"

using nlohmann::json;

namespace {

// The three other slots whose periods a slot's subjects must not share, in the order they are tested.
constexpr std::size_t kOtherSlots[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

} // namespace

void dataDAO::loadJson() {
    const auto path = foundation::AppFolders::documents() / "data.json";
    auto bytes = foundation::readFile(path);
    if (!bytes) {
        auto alert = kit::AlertView::make("警告", "请检查网络", {}, "确定");
        // Start-up downloads the catalogue again when the init document says where it is.
        if (auto delegate = AppDelegate::shared()) delegate->initData();
        alert->show();
        return;
    }
    dic = foundation::parseJson(*bytes).value_or(json());
    const json* found = foundation::find(dic, "subject");
    Allsubject = found ? *found : json();
    found = foundation::find(dic, "area");
    Allcities = found ? *found : json();
    subject = json::array();
}

json dataDAO::getlistsubject(const json& kmArray, std::size_t row) {
    subject = json::array();
    subjectinfo = json::object();
    if (!Allsubject.is_array()) return subject;
    if (row > 3) return Allsubject;
    for (const auto& entry : Allsubject) {
        subjectinfo = entry;
        const json* period = foundation::find(entry, "ksjd");
        bool clashes = false;
        for (std::size_t other : kOtherSlots[row]) {
            const json* taken = kmArray.is_array() && other < kmArray.size() ? &kmArray[other] : nullptr;
            if (foundation::numbersEqual(period, taken)) {
                clashes = true;
                break;
            }
        }
        if (!clashes) subject.push_back(entry);
    }
    return subject;
}

json dataDAO::getlistcities() const {
    json cities = json::array();
    if (Allcities.is_array())
        for (const auto& city : Allcities) cities.push_back(city);
    return cities;
}

json dataDAO::getlistarea(const std::size_t& row) const {
    json districts = json::array();
    const std::size_t index = row;
    if (!Allcities.is_array() || index >= Allcities.size()) return districts;
    const json* children = foundation::find(Allcities[index], "children");
    if (!foundation::isArray(children)) return districts;
    for (const auto& district : *children) districts.push_back(district);
    return districts;
}
