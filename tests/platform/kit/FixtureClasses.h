/*
 * Declares the controller, cell and owner classes that the fixture storyboard and nib create by
 * name. Each connect override binds named outlets to its members and named actions to lambdas that
 * append to a call log or bump a counter. Tests can therefore check loading and wiring by reading
 * these fields after the file is loaded. registerFixtureClasses makes the classes known through
 * KIT_REGISTER_CLASS; it registers every class here except FixtureCellOwner.
 */
#pragma once

#include "kit/Storyboard.h"

#include <memory>
#include <string>
#include <vector>

// The classes the fixture storyboard and nib name.
namespace kittest {

class FixtureLogin : public kit::ViewController, public kit::TextFieldDelegate {
public:
    std::shared_ptr<kit::TextField> uidTextField;
    std::shared_ptr<kit::TextField> passwordTextField;
    std::shared_ptr<kit::Button> loginButton;
    std::shared_ptr<kit::Switch> remember;
    std::vector<std::string> calls;
    std::string segueSeen;

    void connect(kit::Connections& c) override {
        // The base controller's connections run first, so its own outlets and actions stay bound
        // alongside the ones added here.
        kit::ViewController::connect(c);
        c.outlet("uidTextField", uidTextField);
        c.outlet("passwordTextField", passwordTextField);
        c.outlet("loginButton", loginButton);
        c.outlet("remember", remember);
        // The login: action receives its sender and records the sender's outlet name, so a test
        // can tell which control fired it.
        c.action("login:", [this](kit::View& sender) { calls.push_back("login " + sender.outletName); });
        c.action("register:", [this] { calls.push_back("register"); });
        c.action("forgotPW:", [this] { calls.push_back("forgot"); });
    }
    // Keeps only the identifier of the most recent segue.
    void prepareForSegue(const kit::Segue& segue) override { segueSeen = segue.identifier; }
    // Logs the field's text on return and answers true.
    bool textFieldShouldReturn(kit::TextField& field) override {
        calls.push_back("return " + field.text());
        return true;
    }
};

class FixtureScoreCell : public kit::TableViewCell {
public:
    std::shared_ptr<kit::Label> kmmc;
    std::shared_ptr<kit::Label> score;
    void connect(kit::Connections& c) override {
        c.outlet("kmmc", kmmc);
        c.outlet("score", score);
    }
};

class FixtureScores : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::shared_ptr<kit::TableView> tableView;
    std::shared_ptr<kit::SegmentedControl> segement;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<int> selected;
    int segmentChanges = 0;

    void connect(kit::Connections& c) override {
        c.outlet("tableView", tableView);
        c.outlet("segement", segement);
        c.action("segmentChanged:", [this] { ++segmentChanges; });
    }
    // Without a tableView outlet nothing is wired, so the controller loads with no data source or
    // delegate.
    void viewDidLoad() override {
        if (!tableView) return;
        tableView->dataSource = this;
        tableView->delegate = this;
    }
    int numberOfRowsInSection(kit::TableView&, int) override { return static_cast<int>(rows.size()); }
    // Relies on the cell registered as "ScoreCell" being a FixtureScoreCell with both labels
    // connected. ip.row indexes rows directly, which stays in range because the row count above
    // comes from rows.size().
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath ip) override {
        auto cell = std::dynamic_pointer_cast<FixtureScoreCell>(table.dequeueReusableCellWithIdentifier("ScoreCell", ip));
        cell->kmmc->text = rows[static_cast<std::size_t>(ip.row)].first;
        cell->score->text = rows[static_cast<std::size_t>(ip.row)].second;
        return cell;
    }
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override { selected.push_back(ip.row); }
};

class FixtureJoin : public kit::TableViewController {
public:
    std::shared_ptr<kit::TextField> rnField;
    std::shared_ptr<kit::TextField> phoneField;
    std::vector<kit::IndexPath> tapped;
    void connect(kit::Connections& c) override {
        c.outlet("rnField", rnField);
        c.outlet("phoneField", phoneField);
    }
    // Every row in section 1 gets a fixed height of 70; the other sections keep whatever the base
    // table controller answers.
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath ip) override {
        if (ip.section == 1) return 70.0;
        return kit::TableViewController::heightForRowAtIndexPath(table, ip);
    }
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override { tapped.push_back(ip); }
};

class FixtureNibCell : public kit::TableViewCell {
public:
    std::shared_ptr<kit::Label> title;
    void connect(kit::Connections& c) override { c.outlet("title", title); }
};

// The object that owns the nib cell; showMap: only counts how often it is sent.
class FixtureCellOwner : public kit::Object {
public:
    int maps = 0;
    void connect(kit::Connections& c) override { c.action("showMap:", [this] { ++maps; }); }
};

inline void registerFixtureClasses() {
    KIT_REGISTER_CLASS(FixtureLogin);
    KIT_REGISTER_CLASS(FixtureScoreCell);
    KIT_REGISTER_CLASS(FixtureScores);
    KIT_REGISTER_CLASS(FixtureJoin);
    KIT_REGISTER_CLASS(FixtureNibCell);
}

} // namespace kittest
