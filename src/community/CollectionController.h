#pragma once

#include "community/CollectionModel.h"

#include "kit/Controls.h"
#include "kit/SearchDisplayController.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"
#include "net/Transport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The signed-in user's favourites (scene "Collection" of storyboard "Activity", opened from the account menu):
// picture, title, description and time of each news item kept from the in-app web page, newest first. The
// search bar asks the application server for the favourites matching its text; its results show in the search
// display's list until the search is cancelled, which shows every favourite again. A row of either list opens
// its favourite in the in-app web page.
class CollectionController : public kit::ViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public kit::SearchBarDelegate,
                             public kit::SearchDisplayDelegate {
public:
    using Records = std::vector<std::shared_ptr<CollectionModel>>;

    ~CollectionController() override;

    std::shared_ptr<UserModel> user;
    Records cArray;
    // The results of the newest search, shown while present, even when empty; absent until the search button
    // sends a search and again after cancel.
    std::optional<Records> sArray;
    std::weak_ptr<kit::TableView> tableview;
    std::shared_ptr<kit::SearchBar> search;

    kit::SearchDisplayController* searchDisplayController() const { return m_searchDisplay.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getUserInfo();
    void setupTableview();
    // Asks for every favourite.
    void requsetData();
    // The list reply's body, on the main thread.
    void loadData3(const std::string& body);
    // Sends a search for text; only the reply to the newest search that was not cancelled is shown.
    void filtrationData(const std::string& text);

    // The records the lists show now: the search's while one is shown, else every favourite.
    const Records& shownRecords() const;
    // Pushes the in-app web page with the favourite's address and picture (no item id: sharing only).
    void openWebPage(const CollectionModel& record);

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    void searchBarTextDidBeginEditing(kit::SearchBar&) override;
    void textDidChange(kit::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(kit::SearchBar&) override;
    void searchBarCancelButtonClicked(kit::SearchBar&) override;

    void connect(kit::Connections& c) override;

private:
    // Reloads the screen's list and the search results.
    void reloadLists();
    // The search display's list covers the screen's own while a search is on.
    void coverListWhileSearching();

    std::unique_ptr<kit::SearchDisplayController> m_searchDisplay;
    // Counts the searches sent and cancelled: a reply is shown only while its number is still the newest.
    unsigned m_searchNumber = 0;
    // The search out now: a newer one calls it off.
    std::shared_ptr<net::Cancellation> m_search;
};
