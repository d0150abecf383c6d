#include "orders/SelectKmControllerTableViewController.h"

#include "foundation/Text.h"
#include "foundation/Values.h"
#include "kit/Storyboard.h"
#include "orders/kmCell.h"
#include "ui/ScreenHelpers.h"

using nlohmann::json;

namespace {

bool matches(const json& entry, const std::string& text) {
    for (const char* key : {"kmdm", "kmmc"}) {
        auto value = foundation::textForm(foundation::find(entry, key));
        if (value && foundation::containsCaseInsensitive(*value, text)) return true;
    }
    return false;
}

} // namespace

SelectKmControllerTableViewController::~SelectKmControllerTableViewController() { subjectlist = nullptr; }

void SelectKmControllerTableViewController::subject(const json& list) {
    subjectlist = list.is_array() ? list : json::array();
}

void SelectKmControllerTableViewController::viewWillDisappear(bool animated) {
    kit::TableViewController::viewWillDisappear(animated);
    if (searchBar && searchBar->isFirstResponder()) searchBar->resignFirstResponder();
}

int SelectKmControllerTableViewController::numberOfRowsInSection(kit::TableView&, int) {
    const json& shown = showsubjectlist ? *showsubjectlist : subjectlist;
    return static_cast<int>(shown.size());
}

const json* SelectKmControllerTableViewController::entryAt(int row) const {
    const json& list = showsubjectlist && !showsubjectlist->empty() ? *showsubjectlist : subjectlist;
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(row)];
}

std::shared_ptr<kit::TableViewCell> SelectKmControllerTableViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                                 kit::IndexPath path) {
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
    const json entry = *shown;
    auto* navigation = navigationController();
    if (!navigation) return;
    // The form is the tab bar's second tab, and the tab bar is the first screen of our navigation.
    const auto& stack = navigation->viewControllers();
    if (!stack.empty()) {
        const auto& tabs = stack.front()->childViewControllers();
        if (tabs.size() > 1) delegate = std::dynamic_pointer_cast<kmdelegate>(tabs[1]);
    }
    if (auto receiver = delegate.lock()) receiver->getkminfo(entry);
    navigation->popToRootViewControllerAnimated(true);
}

void SelectKmControllerTableViewController::textDidChange(kit::SearchBar&, const std::string& text) {
    if (text.empty()) {
        showsubjectlist = subjectlist;
    } else {
        json found = json::array();
        for (const auto& entry : subjectlist)
            if (matches(entry, text)) found.push_back(entry);
        showsubjectlist = std::move(found);
    }
    tableView().reloadData();
}

void SelectKmControllerTableViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("searchBar", searchBar);
}
