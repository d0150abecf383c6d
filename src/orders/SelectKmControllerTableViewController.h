#pragma once

#include "kit/TableView.h"
#include "orders/kmdelegate.h"
#include "orders/subjectdelegate.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The subject picker: lists the subjects the order form handed over, filters them by code or name as the
// candidate types, and hands the tapped one back to the form on the tab bar's second tab.
class SelectKmControllerTableViewController : public kit::TableViewController,
                                              public subjectdelegate,
                                              public kit::SearchBarDelegate {
public:
    // Set at the moment of a choice; held weakly, as the form outlives the picker.
    std::weak_ptr<kmdelegate> delegate;
    std::shared_ptr<kit::SearchBar> searchBar;
    // The list the form handed over: entries of the shared catalogue, never changed here.
    SubjectList subjectlist;
    // The list shown while a search is active, as positions in subjectlist; absent until the search text is
    // first edited.
    std::optional<std::vector<std::size_t>> showsubjectlist;
    nlohmann::json subjectInfo = nlohmann::json::object();

    ~SelectKmControllerTableViewController() override;

    void subject(SubjectList list) override;
    // A list of its own made of a JSON array's entries (anything else gives an empty list).
    void subject(const nlohmann::json& list);
    // The search bar stops editing when the picker leaves, so that nothing still edits a popped screen.
    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void textDidChange(kit::SearchBar&, const std::string& text) override;

    void connect(kit::Connections& c) override;

private:
    // The entry a row shows: from the search result while it has entries, else from the whole list.
    const nlohmann::json* entryAt(int row) const;
};
