/*
 * Builds a grouped table covering the screen and serves it from Array1 as one section of three
 * rows. Row 0 pushes the password screen built in code, and row 1 pushes the "ZkzSetting" scene of
 * storyboard "Activity". Row 2 carries a switch whose changes go to updateSwitchAtIndexPath, which
 * only reads it.
 */
#include "account/SettingViewController.h"

#include "account/PasswordSettingViewController.h"
#include "foundation/Console.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"

void SettingViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    const kit::Rect screen = kit::Application::shared().mainScreenBounds();
    DataTable = std::make_shared<kit::TableView>(kit::Rect{0, 0, screen.size.width, screen.size.height},
                                                 kit::TableStyle::Grouped);
    DataTable->dataSource = this;
    DataTable->delegate = this;
    view().addSubview(DataTable);
}

void SettingViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The bar is shown again, animated, on every appearance, whatever state the previous screen
    // left it in.
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
}

int SettingViewController::numberOfRowsInSection(kit::TableView&, int) { return static_cast<int>(Array1.size()); }

std::shared_ptr<kit::TableViewCell> SettingViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                 kit::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default, "Cell");
        // The switch is added only when a cell is first created for row 2; it starts off, and its
        // target passes the switch that fired to updateSwitchAtIndexPath.
        if (path.row == 2) {
            auto toggle = std::make_shared<kit::Switch>();
            toggle->setOn(false);
            toggle->addTarget(kit::ControlEvent::ValueChanged,
                              [this](kit::View& sender, const kit::Touch&) {
                                  if (auto* s = dynamic_cast<kit::Switch*>(&sender))
                                      updateSwitchAtIndexPath(*s);
                              });
            cell->accessoryView = toggle;
            cell->selectionStyle = kit::CellSelectionStyle::None;
        }
    }
    // The bounds check keeps a row index outside Array1 from reading past the list.
    if (path.row >= 0 && path.row < static_cast<int>(Array1.size()))
        cell->textLabel().text = Array1[static_cast<std::size_t>(path.row)];
    // Rows 0 and 1 open another screen, so only they show the disclosure arrow.
    if (path.row < 2)
        cell->accessoryType = kit::CellAccessory::DisclosureIndicator;
    return cell;
}

void SettingViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    auto* nav = navigationController();
    // Without a navigation controller there is nothing to push onto, so the tap only deselects the
    // row.
    if (!nav)
        return;
    if (path.row == 0) {
        nav->pushViewController(std::make_shared<PasswordSettingViewController>(), true);
    } else if (path.row == 1) {
        // A missing storyboard or scene throws KitError; it is logged, nothing is pushed, and the
        // tap has no further effect.
        try {
            nav->pushViewController(
                kit::Storyboard::named("Activity")->instantiateViewControllerWithIdentifier("ZkzSetting"), true);
        } catch (const kit::KitError& error) {
            foundation::Console::log(error.what());
        }
    }
}

void SettingViewController::updateSwitchAtIndexPath(kit::Switch& sender) {
    // What the switch will control is not decided; reading it changes nothing.
    (void)sender.isOn();
}
