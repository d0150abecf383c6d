#pragma once

#include "core/ReplyEnvelope.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The registration orders of the exam office's order list, built from one element of its "data". Values are
// kept exactly as the reply gave them (a number stays a number); JSON null and missing keys are absent. Where
// a value is shown, sent or compared, its text comes from foundation::textForm, so the number 1 reads "1"
// and 0.01 reads "0.01".
using OrderValue = std::optional<nlohmann::json>;

// The text of a value as a label shows it or a request sends it; nothing for an absent value.
std::optional<std::string> orderText(const OrderValue& value);

class OrderAreaChildernModel {
public:
    OrderAreaChildernModel() = default;
    explicit OrderAreaChildernModel(const nlohmann::json& dictionary);
    OrderValue dqmc;  // the district's name
    OrderValue dqdm;  // the district's code
};

class OrdersAreaModel {
public:
    OrdersAreaModel() = default;
    // The districts are records of the reply the order came in (see RecordBudget).
    OrdersAreaModel(const nlohmann::json& dictionary, RecordBudget& budget);
    OrderValue dqmc;  // the city's name
    OrderValue dqdm;  // the city's code
    // The city's districts, last of the reply first; absent when the reply gave no list.
    std::optional<std::vector<std::shared_ptr<OrderAreaChildernModel>>> children;
};

class OrdersSubjectModel {
public:
    OrdersSubjectModel() = default;
    explicit OrdersSubjectModel(const nlohmann::json& dictionary);
    OrderValue kmdm;  // the subject code
    OrderValue kmmc;  // the subject name
};

class OrdesDataModel {
public:
    OrdesDataModel() = default;
    explicit OrdesDataModel(const nlohmann::json& dictionary);
    // The cities, their districts and the subjects are records of the reply the order came in, kept while
    // the reply's budget lasts.
    OrdesDataModel(const nlohmann::json& dictionary, RecordBudget& budget);

    OrderValue orderstatus;  // "1": paid, shown read-only
    OrderValue oid;
    OrderValue uname;
    OrderValue zkzh;
    // The registration area, last city of the reply first; absent when the reply gave no list.
    std::optional<std::vector<std::shared_ptr<OrdersAreaModel>>> area;
    // The subjects in reply order; absent when the reply gave no list.
    std::optional<std::vector<std::shared_ptr<OrdersSubjectModel>>> subject;
    OrderValue money;
    OrderValue xdtime;  // seconds since 1970 UTC
    OrderValue uptime;
    bool isopen = false;  // the details panel is unfolded

    // The order is paid: its status reads "1" (the text, or the number the shared helpers write so).
    bool isPaid() const;
};
