#pragma once

#include "kit/TableView.h"
#include "orders/kmdelegate.h"
#include "orders/subjectdelegate.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    nlohmann::json subjectlist = nlohmann::json::array();
    // The list shown while a search is active, as positions in subjectlist; absent until the search text is
    // first edited.
    std::optional<std::vector<std::size_t>> showsubjectlist;
    nlohmann::json subjectInfo = nlohmann::json::object();

    ~SelectKmControllerTableViewController() override;

    void subject(const nlohmann::json& list) override;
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

    // The code and the name of each entry of subjectlist, case-folded once when the list is handed over,
    // so that a keystroke folds only what was typed.
    std::vector<std::pair<std::string, std::string>> m_folded;
    void foldList();
};
