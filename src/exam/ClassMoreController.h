#pragma once

#include "exam/ClassDataModel.h"

#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The courses of one major (scene "ClassMore" of storyboard "ClassMoreBody"), numbered from "001", with the
// exam office's note on the major under the list. Asks once, when its view loads.
class ClassMoreController : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    ~ClassMoreController() override;

    std::string zydm; // the major, set by the search before the push
    std::shared_ptr<kit::TableView> tableview;
    std::vector<std::shared_ptr<ClassDataModel>> classarray;
    std::optional<std::string> bz;

    void viewDidLoad() override;
    void setuptableView();
    void requestData();
    // The reply body, on the main thread.
    void loadData(const std::string& body);
    void refreshUI();

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<std::string> titleForFooterInSection(kit::TableView&, int) override { return bz; }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override { return 70.0; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 0.5; }

    // "%03ld" of a row's number: 1 gives "001", 1000 gives "1000".
    static std::string rowNumber(long number);

    void connect(kit::Connections& c) override;
};
