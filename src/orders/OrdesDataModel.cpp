#include "orders/OrdesDataModel.h"

#include "foundation/Console.h"
#include "foundation/Values.h"

#include <algorithm>

namespace {

using foundation::Json;

OrderValue read(const Json& dictionary, const char* key) {
    const Json* value = foundation::find(dictionary, key);
    if (!value || value->is_null()) return std::nullopt;
    return *value;
}

// Elements that are not objects carry no record: they are skipped rather than turned into empty ones.
template <class Record>
std::optional<std::vector<std::shared_ptr<Record>>> readList(const Json& dictionary, const char* key,
                                                             bool reversed) {
    const Json* value = foundation::find(dictionary, key);
    if (!foundation::isArray(value)) return std::nullopt;
    std::vector<std::shared_ptr<Record>> list;
    list.reserve(value->size());
    for (const Json& element : *value) {
        if (element.is_object()) list.push_back(std::make_shared<Record>(element));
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

OrdersAreaModel::OrdersAreaModel(const Json& dictionary) {
    children = readList<OrderAreaChildernModel>(dictionary, "children", true);
    dqmc = read(dictionary, "dqmc");
    dqdm = read(dictionary, "dqdm");
}

OrdersSubjectModel::OrdersSubjectModel(const Json& dictionary)
    : kmdm(read(dictionary, "kmdm")), kmmc(read(dictionary, "kmmc")) {}

OrdesDataModel::OrdesDataModel(const Json& dictionary) {
    area = readList<OrdersAreaModel>(dictionary, "area", true);
    subject = readList<OrdersSubjectModel>(dictionary, "subject", false);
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
