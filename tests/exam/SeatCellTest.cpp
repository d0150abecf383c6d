/*
 * These tests cover SeatCell, a cell loaded from the nib "SeatCell". It shows a seat record in its
 * labels and, when its map button is pressed, opens a chooser of map applications. Each case
 * resets the shared application, modals and directions recorder, sets the app name and scheme in
 * Config, and loads a fresh cell. install() sets which URL schemes the application reports as
 * installed. The chooser lists cancel, the system map, then the known installed schemes in a fixed
 * probe order, which the cell also keeps in Map1 to Map3. A choice either records an opened URL or
 * a MapDirections request; a record without usable coordinates gets a notice instead.
 */
#include "exam/SeatCell.h"

#include "core/Config.h"
#include "foundation/Console.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"
#include "services/MapDirections.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using foundation::Json;

// A cell from the nib "SeatCell" as the list loads it, with the application's installed map applications set
// by each case. The map button is pressed through the action the nib wires to it.
class SeatCellTest : public testing::Test {
protected:
    // The class is registered before the nib is loaded so the nib can create a SeatCell by its
    // name. Config supplies the app name and scheme that the map URLs carry.
    void SetUp() override {
        kit::Application::shared().reset();
        kit::modals::reset();
        services::MapDirections::shared().reset();
        Config::shared().loadObject({{"appName", "Qirv自考"}, {"appScheme", "Korvel"}});
        registerSeatCell();
        cell = kit::nib::loadLast<SeatCell>("SeatCell", nullptr);
    }

    static void registerSeatCell() { kit::registerClass<SeatCell>("SeatCell"); }

    void install(std::set<std::string> schemes) { kit::Application::shared().setInstalledSchemes(std::move(schemes)); }

    void show(const Json& record) { cell->setModel(std::make_shared<SeatModel>(record)); }

    void pressMapButton() {
        // A fatal assertion in a void helper returns only from the helper, so the case goes on and
        // fails on its own chooser checks.
        ASSERT_TRUE(cell->DisplayPositionBtn) << "the nib has no map button";
        cell->DisplayPositionBtn->sendActions(kit::ControlEvent::TouchUpInside);
    }

    // Returns the front modal only when it carries the chooser's title, so a notice or an empty
    // stack gives null.
    std::shared_ptr<kit::Modal> chooser() const {
        auto front = kit::modals::front();
        if (!front || front->title != "请选择一个地图") return nullptr;
        return front;
    }

    // A discarded Json marks a key to leave out. Any other value, including null, an empty text or
    // an object, is stored under kclat or kclng as given.
    static Json seatAt(Json latitude, Json longitude) {
        Json record = {{"uname", "张伟"}, {"kcmc", "越秀区第七中学考点"}};
        if (!latitude.is_discarded()) record["kclat"] = latitude;
        if (!longitude.is_discarded()) record["kclng"] = longitude;
        return record;
    }

    std::shared_ptr<SeatCell> cell;
};

TEST_F(SeatCellTest, ShowsEveryFieldButTheCoordinatesAndRoundsTheMapButton) {
    show({{"uid", "zhangwei@example.com"}, {"uname", "张伟"},   {"zkzh", "010116100123"},
          {"kcdm", "4401040701"},        {"kcmc", "第七中学"}, {"kcdz", "解放北路 518 号"},
          {"ssh", "012"},                {"zwh", nullptr},      {"kmmc", "英语(二)"},
          {"kstime", "2027-04-17 14:30"}, {"ndm", "202704"},    {"kclng", "113.264385"},
          {"kclat", "23.129112"}});
    EXPECT_EQ(cell->uidLabel->text, "zhangwei@example.com");
    ASSERT_TRUE(cell->unameLabel.lock());
    EXPECT_EQ(cell->unameLabel.lock()->text, "张伟");
    EXPECT_EQ(cell->zkzhLabel->text, "010116100123");
    EXPECT_EQ(cell->kcdmLabel->text, "4401040701");
    EXPECT_EQ(cell->kcmcLabel->text, "第七中学");
    EXPECT_EQ(cell->kcdzLabel->text, "解放北路 518 号");
    EXPECT_EQ(cell->sshLabel->text, "012");
    // A null zwh shows as an empty label.
    EXPECT_EQ(cell->zwhLabel->text, "");
    EXPECT_EQ(cell->kmmcLabel->text, "英语(二)");
    EXPECT_EQ(cell->kstimeLabel->text, "2027-04-17 14:30");
    EXPECT_EQ(cell->DisplayPositionBtn->layer.cornerRadius, 5.0);
    // The coordinates and the extra code are carried, not shown.
    const std::string row = cell->rowText();
    EXPECT_EQ(row.find("113.264385"), std::string::npos) << row;
    EXPECT_EQ(row.find("202704"), std::string::npos) << row;

    // A new record replaces every label, the empty ones included.
    show({{"uname", "李明"}});
    EXPECT_EQ(cell->unameLabel.lock()->text, "李明");
    EXPECT_EQ(cell->uidLabel->text, "");
    EXPECT_EQ(cell->kcmcLabel->text, "");
}

struct ChooserCase {
    const char* name;
    std::set<std::string> installed;
    std::vector<std::string> buttons;  // after "取消" and "苹果自带地图"
    // Prints the installed schemes so a failing parameter is readable. The set iterates in sorted
    // order.
    friend void PrintTo(const ChooserCase& c, std::ostream* out) {
        *out << "installed:";
        for (const auto& scheme : c.installed) *out << " " << scheme;
    }
};

class SeatCellChooser : public SeatCellTest, public testing::WithParamInterface<ChooserCase> {};

TEST_P(SeatCellChooser, OffersTheInstalledApplicationsInProbeOrder) {
    const auto& c = GetParam();
    install(c.installed);
    show(seatAt("23.1", "113.3"));
    pressMapButton();
    auto alert = chooser();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->message.has_value());
    std::vector<std::string> expected{"取消", "苹果自带地图"};
    expected.insert(expected.end(), c.buttons.begin(), c.buttons.end());
    EXPECT_EQ(alert->buttonTitles(), expected);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    // Map1 to Map3 hold the titles of the offered applications, padded with empty strings by
    // resize(3). With only "iosamap" installed they hold {"高德地图", "", ""}.
    std::vector<std::string> slots{cell->Map1, cell->Map2, cell->Map3};
    auto found = c.buttons;
    found.resize(3);
    EXPECT_EQ(slots, found);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCombination, SeatCellChooser,
    testing::Values(ChooserCase{"NoneInstalled", {}, {}},
                    ChooserCase{"BaiduMapOnly", {"baidumap"}, {"百度地图"}},
                    ChooserCase{"AmapOnly", {"iosamap"}, {"高德地图"}},
                    ChooserCase{"GoogleMapsOnly", {"comgooglemaps"}, {"谷歌地图"}},
                    ChooserCase{"BaiduMapAndAmap", {"baidumap", "iosamap"}, {"百度地图", "高德地图"}},
                    ChooserCase{"BaiduMapAndGoogleMaps", {"baidumap", "comgooglemaps"}, {"百度地图", "谷歌地图"}},
                    ChooserCase{"AmapAndGoogleMaps", {"iosamap", "comgooglemaps"}, {"高德地图", "谷歌地图"}},
                    ChooserCase{"AllThree", {"comgooglemaps", "iosamap", "baidumap"},
                                {"百度地图", "高德地图", "谷歌地图"}},
                    // Applications the cell does not know stay out of the chooser.
                    ChooserCase{"UnknownAppsLeftOut", {"maps", "waze", "iosamap"}, {"高德地图"}}),
    support::CaseName{});

// Each press probes the installed schemes again, so the titles are rebuilt rather than appended to
// the last list.
TEST_F(SeatCellTest, EachTapProbesAfreshWithoutDuplicatesOrLeftovers) {
    install({"baidumap", "iosamap", "comgooglemaps"});
    show(seatAt("23.1", "113.3"));
    pressMapButton();
    ASSERT_TRUE(kit::modals::tap("取消"));
    pressMapButton();
    ASSERT_TRUE(chooser());
    EXPECT_EQ(chooser()->buttonTitles(),
              (std::vector<std::string>{"取消", "苹果自带地图", "百度地图", "高德地图", "谷歌地图"}));
    ASSERT_TRUE(kit::modals::tap("取消"));

    // The first application is removed: the others move up and nothing stale stays in the third slot.
    install({"iosamap", "comgooglemaps"});
    pressMapButton();
    EXPECT_EQ(chooser()->buttonTitles(), (std::vector<std::string>{"取消", "苹果自带地图", "高德地图", "谷歌地图"}));
    EXPECT_EQ(cell->Map3, "");
    ASSERT_TRUE(kit::modals::tap("取消"));

    // A cell reused for another row on a phone without map applications offers none.
    install({});
    show(seatAt("22.533013", "113.930476"));
    pressMapButton();
    EXPECT_EQ(chooser()->buttonTitles(), (std::vector<std::string>{"取消", "苹果自带地图"}));
    EXPECT_EQ(cell->Map1, "");
}

// Index 0 is cancel and 1 the system map, so with two applications installed, index 2 is the first
// and 3 the second. "23.1" is written as 23.100000 and the app name appears percent-encoded as
// UTF-8.
TEST_F(SeatCellTest, TheSecondAndThirdApplicationsOpenTheirOwnTemplates) {
    install({"iosamap", "comgooglemaps"});
    show(seatAt("23.1", "113.3"));
    pressMapButton();
    ASSERT_TRUE(kit::modals::tapIndex(2));
    pressMapButton();
    ASSERT_TRUE(kit::modals::tapIndex(3));
    EXPECT_EQ(kit::Application::shared().openedURLs(),
              (std::vector<std::string>{
                  "iosamap://navi?sourceApplication=Qirv%E8%87%AA%E8%80%83&backScheme=Korvel&lat=23.100000"
                  "&lon=113.300000&dev=0&style=2",
                  "comgooglemaps://?x-source=Qirv%E8%87%AA%E8%80%83&x-success=Korvel&saddr="
                  "&daddr=23.100000,113.300000&directionsmode=driving"}));
    EXPECT_TRUE(services::MapDirections::shared().requests().empty());
}

TEST_F(SeatCellTest, TheFirstApplicationGetsTheVenueWithoutOurNameOrScheme) {
    install({"baidumap"});
    // 23.1 given as a JSON number yields the same six-decimal text as the string form.
    show(seatAt(23.1, 113.3));  // numbers, not texts: read all the same
    pressMapButton();
    // The capture starts after the press, so it holds only what the tap writes.
    foundation::ConsoleCapture console;
    ASSERT_TRUE(kit::modals::tap("百度地图"));
    ASSERT_EQ(kit::Application::shared().openedURLs().size(), 1u);
    const std::string url = kit::Application::shared().openedURLs()[0];
    EXPECT_EQ(url, "baidumap://map/direction?origin=%7B%7B%E6%88%91%E7%9A%84%E4%BD%8D%E7%BD%AE%7D%7D"
                   "&destination=latlng:23.100000,113.300000%7Cname=%E7%9B%AE%E7%9A%84%E5%9C%B0"
                   "&mode=driving&coord_type=gcj02");
    EXPECT_EQ(url.find("Korvel"), std::string::npos);
    EXPECT_EQ(url.find("Qirv"), std::string::npos);
    EXPECT_TRUE(console.contains("openURL " + url));
}

TEST_F(SeatCellTest, TheSystemMapGetsDrivingDirectionsFromHereWithTraffic) {
    install({"iosamap"});
    // The coordinates go to the directions request; no URL is opened.
    show(seatAt("23.129112", "113.264385"));
    pressMapButton();
    foundation::ConsoleCapture console;
    ASSERT_TRUE(kit::modals::tap("苹果自带地图"));
    EXPECT_TRUE(console.contains("maps: directions from the current location to 23.129112,113.264385"));
    auto request = services::MapDirections::shared().lastRequest();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->items.size(), 2u);
    EXPECT_TRUE(request->items[0].isCurrentLocation);
    EXPECT_FALSE(request->items[1].isCurrentLocation);
    ASSERT_TRUE(request->items[1].coordinate);
    EXPECT_DOUBLE_EQ(request->items[1].coordinate->latitude, 23.129112);
    EXPECT_DOUBLE_EQ(request->items[1].coordinate->longitude, 113.264385);
    // The destination item carries an empty name, not the site name from the record.
    EXPECT_EQ(request->items[1].name, "");
    EXPECT_EQ(request->options.directionsMode, "driving");
    EXPECT_TRUE(request->options.showsTraffic);
    EXPECT_EQ(request->describe(),
              "maps: directions from the current location to 23.129112,113.264385, mode driving, traffic shown");
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
}

TEST_F(SeatCellTest, CancelAndButtonsBeyondTheListOpenNothing) {
    install({"baidumap", "iosamap", "comgooglemaps"});
    show(seatAt("23.1", "113.3"));
    pressMapButton();
    ASSERT_TRUE(kit::modals::tap("取消"));
    // The delegate is called directly for indexes no chooser has.
    kit::AlertView stray(std::nullopt, std::nullopt, {}, "取消");
    // Indexes 5 and -1 match no button, and both leave no URL, no request and no modal.
    cell->clickedButtonAtIndex(stray, 5);
    cell->clickedButtonAtIndex(stray, -1);
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    EXPECT_TRUE(services::MapDirections::shared().requests().empty());
    EXPECT_FALSE(kit::modals::front());
}

struct MissingPlaceCase {
    const char* name;
    Json latitude;  // discarded: the key is left out
    Json longitude;
    friend void PrintTo(const MissingPlaceCase& c, std::ostream* out) { *out << c.name; }
};

class SeatCellWithoutPlace : public SeatCellTest, public testing::WithParamInterface<MissingPlaceCase> {};

TEST_P(SeatCellWithoutPlace, SaysSoInsteadOfOpeningAMap) {
    const auto& c = GetParam();
    install({"baidumap", "iosamap", "comgooglemaps"});
    show(seatAt(c.latitude, c.longitude));
    // Choices 1 to 4 are the system map and the three applications. Each one gets the same
    // untitled notice, which is dismissed before the next press.
    for (int choice = 1; choice <= 4; ++choice) {
        SCOPED_TRACE("button " + std::to_string(choice));
        pressMapButton();
        ASSERT_TRUE(chooser());
        ASSERT_TRUE(kit::modals::tapIndex(choice));
        auto notice = kit::modals::front();
        ASSERT_TRUE(notice);
        EXPECT_FALSE(notice->title.has_value());
        EXPECT_EQ(notice->message, "暂无考点位置信息");
        EXPECT_EQ(notice->buttonTitles(), std::vector<std::string>{"确定"});
        ASSERT_TRUE(kit::modals::tap("确定"));
    }
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    EXPECT_TRUE(services::MapDirections::shared().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Coordinates, SeatCellWithoutPlace,
    testing::Values(MissingPlaceCase{"NoLatitude", Json(Json::value_t::discarded), "113.3"},
                    MissingPlaceCase{"NoLongitude", "23.1", Json(Json::value_t::discarded)},
                    MissingPlaceCase{"NullLatitude", nullptr, "113.3"},
                    MissingPlaceCase{"EmptyLongitude", "23.1", ""},
                    MissingPlaceCase{"BlankLatitude", "  ", "113.3"},
                    MissingPlaceCase{"WordsForLatitude", "未定", "113.3"},
                    MissingPlaceCase{"TrailingUnit", "23.1", "113.3E"},
                    MissingPlaceCase{"NotANumber", "nan", "113.3"},
                    MissingPlaceCase{"Infinite", "23.1", "inf"},
                    MissingPlaceCase{"Overflowing", "1e400", "113.3"},
                    MissingPlaceCase{"ObjectForLatitude", Json::object({{"v", 23.1}}), "113.3"}),
    [](const testing::TestParamInfo<MissingPlaceCase>& info) { return std::string(info.param.name); });

// No setModel call is made, so the cell has no record. The chooser still opens and the choice ends
// in the notice.
TEST_F(SeatCellTest, WithoutARecordTheMapButtonStillAsksButOpensNothing) {
    install({"iosamap"});
    pressMapButton();
    ASSERT_TRUE(kit::modals::tap("高德地图"));
    EXPECT_EQ(kit::modals::front()->message, "暂无考点位置信息");
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
}

} // namespace
