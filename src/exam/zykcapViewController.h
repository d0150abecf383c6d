#pragma once

#include "exam/ZyDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"
#include "net/Transport.h"

#include <memory>
#include <string>
#include <vector>

// The major search (scene "ZY" of storyboard "SearchBody"): every change of the search text asks the exam
// office for the matching majors; a tap on a major opens its courses. Only the reply to the newest text is
// shown, so a slow answer to an earlier text never replaces a newer list, not even when the newer text could
// not be sent; the search for an earlier text is called off, so the bar has at most one request out. The
// changes made before the main thread turns again (many keys typed at once, a paste) ask once, for the text
// they leave.
class zykcapViewController : public kit::TableViewController, public kit::SearchBarDelegate {
public:
    zykcapViewController();

    std::vector<std::shared_ptr<ZyDataModel>> zyArray;
    std::weak_ptr<kit::SearchBar> searchBar;

    void viewDidLoad() override;

    bool searchBarShouldBeginEditing(kit::SearchBar&) override { return true; }
    bool shouldChangeTextInRange(kit::SearchBar&, kit::Range range, const std::string& replacement) override;
    void textDidChange(kit::SearchBar&, const std::string& text) override;

    // The reply body, on the main thread.
    void loadData(const std::string& body);
    void refreshUI();

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 0.5; }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override { return std::nullopt; }
    std::optional<std::string> titleForHeaderInSection(kit::TableView&, int) override { return std::nullopt; }
    std::optional<std::string> titleForFooterInSection(kit::TableView&, int) override { return std::nullopt; }
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override { return std::nullopt; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    void connect(kit::Connections& c) override;

private:
    // Sends the search for the text the bar holds now.
    void sendSearch();

    unsigned m_requestNumber = 0;
    std::string m_searchText;
    bool m_searchPosted = false;
    // The search out now.
    std::shared_ptr<net::Cancellation> m_search;
};
