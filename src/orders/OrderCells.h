#pragma once

#include "orders/OrdesDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>

class OrdersController;

// What both order cells show: the order time and up to four subjects, and the details panel that folds.
namespace ordercells {
// The order's time as the device shows it; empty when the order has no time or it is not a number.
std::string orderTime(const OrderValue& xdtime);
// "name(code)" of the n-th subject (from 0); nothing when the order has fewer subjects.
std::optional<std::string> subjectText(const OrdesDataModel& order, std::size_t n);
} // namespace ordercells

// What both order cells share: the order, its first city and district, the four subject labels and the
// details panel that folds. A cell shows its own labels in showFields(); the district reference keeps the name
// each cell gives it.
class OrderCell : public kit::TableViewCell {
public:
    std::weak_ptr<kit::Label> km1;
    std::weak_ptr<kit::Label> km2;
    std::weak_ptr<kit::Label> km3;
    std::weak_ptr<kit::Label> km4;
    std::weak_ptr<kit::View> view;  // the details panel
    std::shared_ptr<OrdersAreaModel> orderarea;
    std::shared_ptr<OrdersSubjectModel> orderSubject;

    const std::shared_ptr<OrdesDataModel>& model() const { return m_model; }
    // Shows the order folded: loadModelData, then setupView.
    void setModel(std::shared_ptr<OrdesDataModel> model);
    void setTableview(std::weak_ptr<kit::TableView> tableview) { m_tableview = std::move(tableview); }
    void loadModelData();
    void setupView();

    void connect(kit::Connections& c) override;

protected:
    OrderCell(const std::string& nibName, double panelHeight);

    // The cell's own labels, between folding the panel and writing the subjects.
    virtual void showFields(const OrdesDataModel& order) = 0;
    // Where the cell keeps the first district of the order's first city.
    virtual std::shared_ptr<OrderAreaChildernModel>& district() = 0;
    // The details button's action: folds an open panel, unfolds a folded one.
    void toggleDetails(kit::Button* moreButton);

    std::shared_ptr<OrdesDataModel> m_model;
    std::weak_ptr<kit::TableView> m_tableview;

private:
    double m_panelHeight;
};

// An order still to be paid (nib "Order"): its fields, the details panel, pay and delete.
class FirstCell : public OrderCell {
public:
    static constexpr double kPanelHeight = 88.5;

    FirstCell();

    bool delclick = false;  // a deletion of this cell's order is under way
    std::weak_ptr<kit::Label> zkzh;
    std::weak_ptr<kit::Label> zkzxm;
    std::weak_ptr<kit::Label> area;      // the city
    std::weak_ptr<kit::Label> children;  // the district
    std::weak_ptr<kit::Label> orderstatus;
    std::weak_ptr<kit::Label> money;
    std::weak_ptr<kit::Label> xdtime;
    std::weak_ptr<kit::Button> payBtn;
    std::weak_ptr<kit::Button> delBtn;
    std::weak_ptr<kit::Button> moreBtn;
    std::shared_ptr<OrderAreaChildernModel> orderareaChildren;

    void setVc(std::weak_ptr<OrdersController> vc) { m_vc = std::move(vc); }

    void layoutSubviews() override;

    void More(kit::View& sender);
    // Stores the "param" record and starts the payment; nothing while an earlier payment waits.
    void pay(kit::View& sender);
    void delbtn(kit::View& sender);
    // The delete reply's body, on the main thread.
    void loadData(const std::string& body);

    void connect(kit::Connections& c) override;

protected:
    void showFields(const OrdesDataModel& order) override;
    std::shared_ptr<OrderAreaChildernModel>& district() override { return orderareaChildren; }

private:
    std::weak_ptr<OrdersController> m_vc;
};

// A paid order (nib "OrdersTwo"): its fields and the details panel, nothing to act on.
class SecondCell : public OrderCell {
public:
    static constexpr double kPanelHeight = 92.0;

    SecondCell();

    std::shared_ptr<kit::Label> name;
    std::shared_ptr<kit::Label> city;
    std::shared_ptr<kit::Label> area;  // the district
    std::shared_ptr<kit::Label> xdtime;
    std::shared_ptr<kit::Label> zkzh;
    std::shared_ptr<kit::Button> moreBtn;
    std::shared_ptr<OrderAreaChildernModel> orderareachildren;

    void moreBtnTapped(kit::View& sender);

    void connect(kit::Connections& c) override;

protected:
    void showFields(const OrdesDataModel& order) override;
    std::shared_ptr<OrderAreaChildernModel>& district() override { return orderareachildren; }
};
