#pragma once

#include "app/AppDelegate.h"
#include "app/AppFixture.h"
#include "core/UserModel.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/PickerSheets.h"
#include "kit/Renderer.h"
#include "orders/OrderFormClasses.h"
#include "orders/SelectKmControllerTableViewController.h"
#include "orders/sorderViewController.h"
#include "registry/AppClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ordertest {

inline const char* const kLookupPath = "/kvt/appAction_queryExaminmeeByName.action";
inline const char* const kOrderPath = "/kvt/appAction_createPaymentOrder.action";
inline const char* const kInitPath = "/api/app2/init";
inline const char* const kTicket = "010116100123";

// A catalogue with two periods per pair of subjects and three cities, the third without districts.
inline nlohmann::json sampleCatalogue() {
    return {
        {"subject",
         {{{"kmdm", "03708"}, {"kmmc", "中国近现代史纲要"}, {"ksjd", 1}},
          {{"kmdm", "00023"}, {"kmmc", "高等数学(工本)"}, {"ksjd", 1}},
          {{"kmdm", "00015"}, {"kmmc", "英语(二)"}, {"ksjd", 2}},
          {{"kmdm", "02331"}, {"kmmc", "数据结构"}, {"ksjd", 3}}}},
        {"area",
         {{{"dqmc", "广州市"},
           {"dqdm", "4401"},
           {"children", {{{"dqmc", "越秀区"}, {"dqdm", "440104"}}, {{"dqmc", "海珠区"}, {"dqdm", "440105"}}}}},
          {{"dqmc", "深圳市"},
           {"dqdm", 4403},
           {"children", {{{"dqmc", "福田区"}, {"dqdm", "440304"}}, {{"dqmc", "南山区"}, {"dqdm", 440305}}}}},
          {{"dqmc", "东莞市"}, {"dqdm", "4419"}}}},
    };
}

// The launched application with a catalogue, an open ordering season and a signed-in candidate; the exam
// office and the application server are scripted local servers. The init document is written here, and the
// application server leaves it alone (its init address is not scripted unless a case scripts it).
class OrderFormTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        registerOrderFormClasses();
        kit::modals::reset();
        kit::PickerSheet::reset();
        writeCatalogue(sampleCatalogue());
        writeInit({{"vc", 13.0}, {"status", 1}, {"tips", "报考尚未开始"}});
        signIn();
        delegate = launchApplication();
        settle();
    }

    void TearDown() override {
        exam.releaseAll();
        kit::PickerSheet::reset();
        kit::modals::reset();
        AppFixture::TearDown();
    }

    void writeCatalogue(const nlohmann::json& catalogue) {
        ASSERT_TRUE(foundation::writeFileAtomically(documents() / "data.json", catalogue.dump()));
    }
    void writeInit(const nlohmann::json& init) {
        ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", init));
    }
    static void signIn() {
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        ASSERT_TRUE(user.save());
    }

    kit::TabBarController& tabs() const {
        return dynamic_cast<kit::TabBarController&>(*delegate->_nav->viewControllers().front());
    }
    // The form as the tab bar holds it, whether or not it was ever shown.
    sorderViewController& form() const { return dynamic_cast<sorderViewController&>(*tabs().viewControllers().at(1)); }

    // Selects the second tab and lets every request it starts run to the end.
    void openForm() {
        ASSERT_TRUE(driver.selectTab(1)) << kit::renderScreen();
        settle();
        kit::modals::reset();
    }
    void leaveForm() {
        ASSERT_TRUE(driver.selectTab(0)) << kit::renderScreen();
        settle();
    }

    std::string screen() const { return kit::renderScreen(); }

    // The cover's text while it shows; nothing when the form is usable.
    std::optional<std::string> cover() const {
        const auto& f = form();
        if (!f.newView || f.newView->hidden) return std::nullopt;
        return f.msg ? f.msg->text : std::string("(no label)");
    }

    // Chooses a row of the list picker the last tap opened; row -1 confirms without turning the wheel.
    void pick(int pickerRow) {
        auto sheet = std::dynamic_pointer_cast<kit::StringPickerSheet>(kit::PickerSheet::front());
        ASSERT_TRUE(sheet) << "no list picker shows\n" << screen();
        if (pickerRow >= 0) {
            ASSERT_TRUE(sheet->move(0, pickerRow));
        }
        sheet->pressDone();
        driver.runUntilIdle();
    }
    void chooseCity(int pickerRow) {
        ASSERT_TRUE(driver.selectRow(0, 1)) << screen();
        pick(pickerRow);
    }
    void chooseDistrict(int pickerRow) {
        ASSERT_TRUE(driver.selectRow(0, 2)) << screen();
        pick(pickerRow);
    }
    // Opens the picker from slot (0 to 3) and returns it.
    SelectKmControllerTableViewController* openSlot(int slot) {
        EXPECT_TRUE(driver.selectRow(1, slot)) << screen();
        driver.runUntilIdle();
        auto* picker = dynamic_cast<SelectKmControllerTableViewController*>(driver.topViewController());
        EXPECT_NE(picker, nullptr) << screen();
        return picker;
    }
    // Fills slot with the picker's row.
    void fillSlot(int slot, int pickerRow) {
        auto* picker = openSlot(slot);
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(driver.selectRow(0, pickerRow)) << screen();
        driver.runUntilIdle();
    }
    // Codes the picker of a slot offers now (the picker is closed again by its back button).
    std::vector<std::string> offered(int slot) {
        std::vector<std::string> codes;
        auto* picker = openSlot(slot);
        if (!picker) return codes;
        for (const auto& entry : picker->subjectlist) codes.push_back(entry.value("kmdm", ""));
        EXPECT_TRUE(driver.back());
        driver.runUntilIdle();
        return codes;
    }
    void typeTicket(const std::string& ticket) {
        ASSERT_TRUE(driver.type("textfield", ticket)) << screen();
    }

    // Alerts as "title|message", oldest first.
    static std::vector<std::string> alerts() {
        std::vector<std::string> shown;
        for (const auto& modal : kit::modals::history())
            shown.push_back(modal->title.value_or("") + "|" + modal->message.value_or(""));
        return shown;
    }
    static bool hudShowed(kit::Hud::Kind kind, const std::string& text) {
        for (const auto& m : kit::Hud::allMessages())
            if (m.kind == kind && m.text == text) return true;
        return false;
    }

    std::shared_ptr<AppDelegate> delegate;
    kit::Driver driver;
};

} // namespace ordertest
