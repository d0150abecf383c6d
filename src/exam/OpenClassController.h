#pragma once

#include "exam/OpenClassDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "net/Transport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The open-course search (scene "OC" of storyboard "OpenClassBody"): a search text, an exam month and the
// search button ask the application server's "kkkc" for the subjects examined then. The button refuses while
// a search runs until the text is edited; only the reply to the newest search is shown.
class OpenClassController : public kit::ViewController,
                            public kit::SearchBarDelegate,
                            public kit::TableViewDataSource,
                            public kit::TableViewDelegate {
public:
    ~OpenClassController() override;

    bool click = false;
    std::shared_ptr<kit::Button> SearchBtn;
    std::shared_ptr<kit::TableView> tableview;
    std::shared_ptr<kit::SegmentedControl> segement;
    // Absent until the first reply.
    std::optional<std::vector<std::shared_ptr<OpenClassDataModel>>> openclassArray;
    std::shared_ptr<kit::SearchBar> SearchBar;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void setupView();
    // The search button.
    void post(kit::View& sender);
    void requestData(const std::string& text);
    // The reply body, on the main thread.
    void loadData(const std::string& body);
    void refreshUI();

    // "mk" of a segment: the exam month it stands for; nothing when no segment is selected.
    static std::optional<std::string> examMonthOfSegment(int segment);

    bool shouldChangeTextInRange(kit::SearchBar&, kit::Range range, const std::string& replacement) override;

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override { return 99.0; }

    void connect(kit::Connections& c) override;

private:
    unsigned m_requestNumber = 0;
    // The search out now: a newer one calls it off.
    std::shared_ptr<net::Cancellation> m_search;
};
