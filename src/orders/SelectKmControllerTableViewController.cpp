/*
 * Shows the subjects the form handed over, narrows them as the search text changes, and hands the
 * tapped entry back. textDidChange fills showsubjectlist with indexes into subjectlist. entryAt
 * turns a table row into an entry through those indexes, for drawing and for selection alike. A
 * choice looks up its receiver on the root tab bar each time and then pops back to the root.
 */
#include "orders/SelectKmControllerTableViewController.h"

#include "foundation/Text.h"
#include "foundation/Values.h"
#include "kit/Storyboard.h"
#include "orders/kmCell.h"
#include "ui/ScreenHelpers.h"

using nlohmann::json;

SelectKmControllerTableViewController::~SelectKmControllerTableViewController() { subjectlist = SubjectList(); }

void SelectKmControllerTableViewController::subject(SubjectList list) {
    subjectlist = std::move(list);
    // Codes and names are folded here, at the first opening for a catalogue version, not at a keystroke.
    subjectlist.foldedKeys();
}

// The entries are copied into a catalogue of their own, so the folding in the other overload
// covers them too.
void SelectKmControllerTableViewController::subject(const json& list) { subject(SubjectList(list)); }

void SelectKmControllerTableViewController::viewWillDisappear(bool animated) {
    kit::TableViewController::viewWillDisappear(animated);
    if (searchBar && searchBar->isFirstResponder()) searchBar->resignFirstResponder();
}

int SelectKmControllerTableViewController::numberOfRowsInSection(kit::TableView&, int) {
    // An active search shows only its matches, so an empty result gives no rows rather than the
    // whole list.
    return static_cast<int>(showsubjectlist ? showsubjectlist->size() : subjectlist.size());
}

const json* SelectKmControllerTableViewController::entryAt(int row) const {
    if (row < 0) return nullptr;
    auto at = static_cast<std::size_t>(row);
    if (showsubjectlist && !showsubjectlist->empty()) {
        if (at >= showsubjectlist->size()) return nullptr;
        // A search row goes through its list index first: with showsubjectlist {3, 7}, row 1 reads
        // subjectlist[7].
        at = (*showsubjectlist)[at];
    }
    if (at >= subjectlist.size()) return nullptr;
    return &subjectlist[at];
}

std::shared_ptr<kit::TableViewCell> SelectKmControllerTableViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                                 kit::IndexPath path) {
    // The cell is taken before the entry check, so a row past the list still gets a reusable cell,
    // left as it was.
    auto cell = table.dequeueReusableCellWithIdentifier("KmCell", path);
    const json* entry = entryAt(path.row);
    if (!entry) return cell;
    subjectInfo = *entry;
    if (auto km = std::dynamic_pointer_cast<kmCell>(cell)) {
        if (km->kmdm) km->kmdm->text = ui::fieldText(*entry, "kmdm");
        if (km->kmmc) km->kmmc->text = ui::fieldText(*entry, "kmmc");
    }
    return cell;
}

void SelectKmControllerTableViewController::didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
    const json* shown = entryAt(path.row);
    if (!shown) return;
    // The receiver gets its own copy of the entry rather than a reference into the shared
    // catalogue.
    const json entry = *shown;
    auto* navigation = navigationController();
    if (!navigation) return;
    // The form is the tab bar's second tab, and the tab bar is the first screen of our navigation.
    const auto& stack = navigation->viewControllers();
    if (!stack.empty()) {
        const auto& tabs = stack.front()->childViewControllers();
        // A second tab that is not a kmdelegate clears the delegate; with fewer tabs the one set
        // before is kept.
        if (tabs.size() > 1) delegate = std::dynamic_pointer_cast<kmdelegate>(tabs[1]);
    }
    if (auto receiver = delegate.lock()) receiver->getkminfo(entry);
    // The picker pops even when no receiver is left to take the entry.
    navigation->popToRootViewControllerAnimated(true);
}

void SelectKmControllerTableViewController::textDidChange(kit::SearchBar&, const std::string& text) {
    std::vector<std::size_t> found;
    if (text.empty()) {
        found.resize(subjectlist.size());
        // Clearing the text lists every index in order rather than turning the search off.
        for (std::size_t i = 0; i < found.size(); ++i) found[i] = i;
    } else {
        // A code or a name that contains the text, ignoring case; every search starts from the whole list.
        // The codes and names were folded once for the catalogue version the list comes from.
        const std::string needle = foundation::foldedCase(text);
        const auto& keys = subjectlist.foldedKeys();
        const std::size_t count = subjectlist.size();
        for (std::size_t i = 0; i < count; ++i) {
            // Keys are stored by catalogue position: for a list made at positions {5, 2}, i = 1
            // reads code key 4 and name key 5.
            const std::size_t position = subjectlist.position(i);
            if (keys.code(position).find(needle) != std::string_view::npos ||
                keys.name(position).find(needle) != std::string_view::npos)
                found.push_back(i);
        }
    }
    showsubjectlist = std::move(found);
    tableView().reloadData();
}

void SelectKmControllerTableViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("searchBar", searchBar);
}
