#include "orders/OrdesDataModel.h"

#include "foundation/Console.h"
#include "foundation/Values.h"

#include <algorithm>
#include <type_traits>

namespace {

using foundation::Json;

OrderValue read(const Json& dictionary, const char* key) {
    const Json* value = foundation::find(dictionary, key);
    if (!value || value->is_null()) return std::nullopt;
    return *value;
}

// Elements that are not objects carry no record: they are skipped rather than turned into empty ones. Each
// record is one of the reply's budget; past it the rest of the list is left out.
template <class Record>
std::optional<std::vector<std::shared_ptr<Record>>> readList(const Json& dictionary, const char* key, bool reversed,
                                                             RecordBudget& budget) {
    const Json* value = foundation::find(dictionary, key);
    if (!foundation::isArray(value)) return std::nullopt;
    std::vector<std::shared_ptr<Record>> list;
    for (const Json& element : *value) {
        if (!element.is_object() || !budget.take()) continue;
        if constexpr (std::is_constructible_v<Record, const Json&, RecordBudget&>)
            list.push_back(std::make_shared<Record>(element, budget));
        else
            list.push_back(std::make_shared<Record>(element));
    }
    // Turned once at the end: putting each record in front moved all the others, a long wait for a city
    // with 10^5 districts.
    if (reversed) std::reverse(list.begin(), list.end());
    list.shrink_to_fit();
    return list;
}

} // namespace

std::optional<std::string> orderText(const OrderValue& value) {
    if (!value) return std::nullopt;
    return foundation::textForm(&*value);
}

OrderAreaChildernModel::OrderAreaChildernModel(const Json& dictionary)
    : dqmc(read(dictionary, "dqmc")), dqdm(read(dictionary, "dqdm")) {}

OrdersAreaModel::OrdersAreaModel(const Json& dictionary, RecordBudget& budget) {
    children = readList<OrderAreaChildernModel>(dictionary, "children", true, budget);
    dqmc = read(dictionary, "dqmc");
    dqdm = read(dictionary, "dqdm");
}

OrdersSubjectModel::OrdersSubjectModel(const Json& dictionary)
    : kmdm(read(dictionary, "kmdm")), kmmc(read(dictionary, "kmmc")) {}

OrdesDataModel::OrdesDataModel(const Json& dictionary) {
    RecordBudget budget;
    *this = OrdesDataModel(dictionary, budget);
}

OrdesDataModel::OrdesDataModel(const Json& dictionary, RecordBudget& budget) {
    area = readList<OrdersAreaModel>(dictionary, "area", true, budget);
    subject = readList<OrdersSubjectModel>(dictionary, "subject", false, budget);
    oid = read(dictionary, "oid");
    orderstatus = read(dictionary, "orderstatus");
    if (orderstatus) foundation::Console::log(orderText(orderstatus).value_or(""));
    uname = read(dictionary, "uname");
    money = read(dictionary, "money");
    zkzh = read(dictionary, "zkzh");
    xdtime = read(dictionary, "xdtime");
    uptime = read(dictionary, "uptime");
}

bool OrdesDataModel::isPaid() const { return orderText(orderstatus) == "1"; }
