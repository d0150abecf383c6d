/*
 * Drives the order form through its inputs and its submission against a scripted exam office. It
 * covers the ticket field's filter, the name lookup when editing ends, city and district picking,
 * the period rules of the four subject slots, the reset on a tab switch, and the submission path
 * with its checks, double-tap refusal and failure handling. OrderFormInputTest scripts successful
 * lookup and order replies and opens the form, and each test then steers the UI through the
 * driver. The tests compare form labels, orderParam, kmArray, alerts, hud messages and the
 * requests the server received.
 */
#include "OrderFormFixture.h"
#include "support/HostileReplies.h"

#include "core/UserAct.h"
#include "core/UserModel.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"

using nlohmann::json;
using support::Reply;

namespace {

using ordertest::kLookupPath;
using ordertest::kOrderPath;
using ordertest::kTicket;

// The form on screen, with the exam office answering name lookups for the sample ticket.
class OrderFormInputTest : public ordertest::OrderFormTest {
protected:
    // The base setup writes the catalogue, the init document and the signed-in user, and launches
    // the application before any replies are scripted.
    void SetUp() override {
        OrderFormTest::SetUp();
        // The default lookup finds a name for kTicket, and the default order reply accepts. Tests
        // that need other answers script their own replies.
        exam.reply(kLookupPath, Reply::json({{"status", 1}, {"data", {{{"uname", "张伟"}, {"zkzh", kTicket}}}}}));
        exam.reply(kOrderPath, Reply::json({{"status", 1}, {"msg", "订单提交成功"}}));
        // openForm clears the modals, so alerts raised by the appearance are not counted by the
        // tests.
        openForm();
    }

    // Fills a complete order: the second city (code 4403) and its second district (numeric code
    // 440305), with subjects in slots 0 and 2. That makes kmArray [1,0,2,0].
    void fillEverything() {
        typeTicket(kTicket);
        chooseCity(1);
        chooseDistrict(1);
        fillSlot(0, 0);  // 03708, period 1
        fillSlot(2, 0);  // 00015, period 2: the other period-1 subject is no longer offered
        settle();
        // Clearing here leaves only alerts raised after the fill for the checks.
        kit::modals::reset();
    }

    // A tap on the footer's button, delivered as the button would (the Driver does not reach into a
    // table's footer).
    void submit() {
        auto footer = form().tableView().tableFooterView;
        ASSERT_TRUE(footer && !footer->subviews().empty());
        auto button = std::dynamic_pointer_cast<kit::Button>(footer->subviews().front());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->currentTitle(), "确  定");
        button->sendActions(kit::ControlEvent::TouchUpInside);
    }

    // True when the form shows nothing but its placeholders.
    void expectEmptyForm() {
        // The state after a reset: placeholder texts in light grey, subject names empty, clear
        // buttons hidden, orderParam an empty object and kmArray all zeros.
        auto& f = form();
        EXPECT_TRUE(f.textfield->text().empty());
        EXPECT_TRUE(f.zkzxm->text.empty());
        EXPECT_EQ(f.city->text, "城市");
        EXPECT_EQ(f.area->text, "行政区");
        EXPECT_EQ(f.city->textColor, kit::Color::lightGrayColor());
        EXPECT_EQ(f.area->textColor, kit::Color::lightGrayColor());
        const std::vector<std::pair<std::shared_ptr<kit::Label>, const char*>> codes = {
            {f.kmdm1, "科目一"}, {f.kmdm2, "科目二"}, {f.kmdm3, "科目三"}, {f.kmdm4, "科目四"}};
        for (const auto& [label, text] : codes) {
            EXPECT_EQ(label->text, text);
            EXPECT_EQ(label->textColor, kit::Color::lightGrayColor());
        }
        for (const auto& label : {f.kmmc1, f.kmmc2, f.kmmc3, f.kmmc4}) EXPECT_TRUE(label->text.empty());
        for (const auto& button : {f.km1btn, f.km2btn, f.km3btn, f.km4btn}) EXPECT_TRUE(button->hidden);
        EXPECT_EQ(f.orderParam, json::object());
        EXPECT_EQ(f.kmArray, json({0, 0, 0, 0}));
    }
};

// The steps build on each other, so each expected text follows from the one before it. An input
// that would make the text invalid is refused whole, not trimmed: "3 4" adds nothing, and the
// 13-digit paste leaves the field empty. A one-for-one replacement keeps 12 digits and is taken,
// while two digits for one would make 13 and are refused.
TEST_F(OrderFormInputTest, TicketFieldTakesAtMostTwelveDigits) {
    struct Step {
        const char* what;
        std::function<bool(kit::Driver&)> input;
        const char* text;
    };
    const std::string twelve = "010116100123";
    const Step steps[] = {
        {"digits", [](kit::Driver& d) { return bool(d.type("textfield", "12")); }, "12"},
        {"a letter", [](kit::Driver& d) { return bool(d.type("textfield", "a")); }, "12"},
        {"a full-width digit", [](kit::Driver& d) { return bool(d.type("textfield", "３")); }, "12"},
        {"a space", [](kit::Driver& d) { return bool(d.paste("textfield", "3 4")); }, "12"},
        {"deleting", [](kit::Driver& d) { return bool(d.deleteBackward("textfield", 2)); }, ""},
        {"13 digits pasted", [](kit::Driver& d) { return bool(d.paste("textfield", "0101161001234")); }, ""},
        {"12 digits pasted", [&](kit::Driver& d) { return bool(d.paste("textfield", twelve)); }, "010116100123"},
        {"a 13th digit", [](kit::Driver& d) { return bool(d.type("textfield", "9")); }, "010116100123"},
        {"replacing one of twelve",
         [](kit::Driver& d) { return bool(d.replace("textfield", {11, 1}, "9")); }, "010116100129"},
        {"replacing one by two", [](kit::Driver& d) { return bool(d.replace("textfield", {0, 1}, "77")); }, "010116100129"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The keyboard delivers every input; the field's delegate decides what it takes.
        ASSERT_TRUE(step.input(driver));
        EXPECT_EQ(form().textfield->text(), step.text);
    }
    // The field still offers the numbers-and-punctuation keyboard; the delegate does the
    // filtering.
    EXPECT_EQ(form().textfield->keyboardType, kit::KeyboardNumbersAndPunctuation);
}

// A name counts only for a numeric status of 1 (1.0 too), and a numeric uname is shown as text.
// The text "1" is a refusal that shows msg. Empty or non-list data fills nothing and raises no
// alert. A body that cannot be read, including 100,000 levels of nesting, raises a warning with an
// empty message. A dropped connection or no network shows the hud error, and with no network no
// request goes out.
TEST_F(OrderFormInputTest, LookupShowsTheCandidatesNameOrSaysWhyNot) {
    struct Case {
        const char* what;
        std::optional<Reply> reply;  // nothing: the network is off
        std::string name;
        std::vector<std::string> alerts;
        bool hudError;
    };
    const Case cases[] = {
        {"found", Reply::json({{"status", 1}, {"data", {{{"uname", "张伟"}}}}}), "张伟", {}, false},
        {"found, numeric name", Reply::json({{"status", 1.0}, {"data", {{{"uname", 42}}}}}), "42", {}, false},
        {"refused", Reply::json({{"status", 0}, {"msg", "准考证号不存在"}}), "", {"警告|准考证号不存在"}, false},
        {"status as text",
         Reply::json({{"status", "1"}, {"msg", "m"}, {"data", {{{"uname", "x"}}}}}),
         "",
         {"警告|m"},
         false},
        {"empty data", Reply::json({{"status", 1}, {"data", json::array()}}), "", {}, false},
        {"data not a list", Reply::json({{"status", 1}, {"data", {{"uname", "x"}}}}), "", {}, false},
        {"not JSON", Reply::text("<html>500</html>"), "", {"警告|"}, false},
        {"data nesting 100,000 levels", support::deeplyNested("data"), "", {"警告|"}, false},
        {"connection dropped", Reply::dropped(), "", {}, true},
        {"network off", std::nullopt, "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the form first keeps a name found by the previous case out of this case's
        // check.
        form().clean();
        kit::modals::reset();
        kit::Hud::resetShared();
        exam.clearRequests();
        if (c.reply) exam.reply(kLookupPath, *c.reply);
        // Reachability is set on each pass, so a case with a reply always runs with the network
        // on.
        net::Reachability::shared().setNetwork(c.reply ? net::ReachabilityStatus::ViaWiFi
                                                       : net::ReachabilityStatus::NotReachable);
        typeTicket(kTicket);
        ASSERT_TRUE(driver.pressReturn("textfield"));
        settle();
        // Return ends editing whatever the lookup's outcome.
        EXPECT_FALSE(form().textfield->isEditing());
        EXPECT_EQ(form().zkzxm->text, c.name);
        EXPECT_EQ(alerts(), c.alerts);
        EXPECT_EQ(hudShowed(kit::Hud::Kind::Error, "请检查网络"), c.hudError);
        const auto sent = exam.requestsTo(kLookupPath);
        ASSERT_EQ(sent.size(), c.reply ? 1u : 0u);
        if (c.reply) {
            // The lookup carries the typed ticket and the stored user's uk.
            EXPECT_EQ(sent[0].param("zkzh"), kTicket);
            EXPECT_EQ(sent[0].param("uk"), "UK1");
        }
        // The activity indicator is off again after every outcome, including failures.
        EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
    }
}

// Return, or a tap on a row, ends editing and looks up a non-empty ticket once; an empty field
// sends nothing.
TEST_F(OrderFormInputTest, EveryEndOfEditingLooksUpANonEmptyTicketOnly) {
    struct Case {
        const char* what;
        const char* ticket;
        std::function<void()> end;
        std::size_t lookups;
    };
    const Case cases[] = {
        {"return key", kTicket, [this] { ASSERT_TRUE(driver.pressReturn("textfield")); }, 1},
        {"tap on a row", kTicket, [this] { ASSERT_TRUE(driver.selectRow(0, 0)); }, 1},
        {"empty field, return key", "", [this] { ASSERT_TRUE(driver.pressReturn("textfield")); }, 0},
        {"leaving for the other tab", kTicket, [this] { leaveForm(); }, 0},  // the reset empties it first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openForm();
        form().clean();
        exam.clearRequests();
        ASSERT_TRUE(driver.beginEditing("textfield"));
        if (*c.ticket) typeTicket(c.ticket);
        c.end();
        settle();
        EXPECT_EQ(exam.requestsTo(kLookupPath).size(), c.lookups);
        EXPECT_FALSE(form().textfield->isEditing());
        // The streamed front() is evaluated only when the check fails, which is when the list is
        // not empty.
        EXPECT_TRUE(alerts().empty()) << alerts().front();
    }
}

// The lookup reply is held until the ticket field has changed, by typing more digits or by a
// reset. Once released, the reply must raise no alert and fill no name.
TEST_F(OrderFormInputTest, ALookupReplyCountsOnlyWhileTheFieldHoldsItsTicket) {
    for (const char* what : {"typed on", "form reset"}) {
        SCOPED_TRACE(what);
        openForm();
        kit::modals::reset();
        exam.clearRequests();
        exam.reply(kLookupPath, Reply::json({{"status", 0}, {"msg", "准考证号不存在"}}).held());
        typeTicket("0101");
        ASSERT_TRUE(driver.pressReturn("textfield"));
        // Waiting until the request is held makes sure the change below happens while the lookup
        // is in flight.
        ASSERT_TRUE(exam.waitForHeld(1));
        if (std::string(what) == "typed on") typeTicket("16");
        else form().clean();
        exam.releaseAll();
        settle();
        EXPECT_TRUE(alerts().empty());
        EXPECT_TRUE(form().zkzxm->text.empty());
    }
}

// A district needs a city first: the tap shows a hud error and opens no sheet.
TEST_F(OrderFormInputTest, CityAndDistrict) {
    // The district before any city.
    ASSERT_TRUE(driver.selectRow(0, 2));
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Error, "请先选择城市"));
    EXPECT_TRUE(kit::PickerSheet::visible().empty());

    // A city confirmed without turning the wheel is the first one.
    ASSERT_TRUE(driver.selectRow(0, 1));
    auto sheet = std::dynamic_pointer_cast<kit::StringPickerSheet>(kit::PickerSheet::front());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->columns(), (std::vector<std::vector<std::string>>{{"广州市", "深圳市", "东莞市"}}));
    // Confirming without moving the wheel takes row 0, here the first city with code "4401".
    pick(-1);
    EXPECT_EQ(form().city->text, "广州市");
    // A chosen value turns from light grey to this blue.
    EXPECT_EQ(form().city->textColor, kit::Color::rgb(97, 135, 224));
    EXPECT_EQ(form().orderParam["bkcs"], "4401");
    EXPECT_EQ(form().row, 0u);

    struct Step {
        const char* what;
        bool city;  // else district
        int pickerRow;
        const char* cityText;
        const char* areaText;
        json bkcs;
        json bkdq;  // null: absent
    };
    // Codes keep their JSON type from the catalogue: Shenzhen's 4403 and 440305 are numbers, the
    // others are strings. Choosing the same city again keeps the district, while another city
    // removes bkdq and restores the placeholder.
    const Step steps[] = {
        {"district of the first city", false, 1, "广州市", "海珠区", "4401", "440105"},
        {"the same city again keeps the district", true, 0, "广州市", "海珠区", "4401", "440105"},
        {"another city clears the district", true, 1, "深圳市", "行政区", 4403, nullptr},
        {"a district of that city, numeric code", false, 1, "深圳市", "南山区", 4403, 440305},
        {"unmoved district wheel takes the first", false, -1, "深圳市", "福田区", 4403, "440304"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.city) chooseCity(step.pickerRow);
        else chooseDistrict(step.pickerRow);
        EXPECT_EQ(form().city->text, step.cityText);
        EXPECT_EQ(form().area->text, step.areaText);
        EXPECT_EQ(form().area->textColor, step.bkdq.is_null() ? kit::Color::lightGrayColor()
                                                               : kit::Color::rgb(97, 135, 224));
        EXPECT_EQ(form().orderParam["bkcs"], step.bkcs);
        if (step.bkdq.is_null()) {
            EXPECT_FALSE(form().orderParam.contains("bkdq"));
        } else {
            EXPECT_EQ(form().orderParam["bkdq"], step.bkdq);
        }
    }

    // Cancelling changes nothing; a city without districts offers no picker.
    ASSERT_TRUE(driver.selectRow(0, 1));
    // The wheel is moved to the third city and then cancelled, so the earlier city stays.
    ASSERT_TRUE(kit::PickerSheet::front()->chooseText("东莞市"));
    kit::PickerSheet::front()->pressCancel();
    EXPECT_EQ(form().city->text, "深圳市");
    // The third city has no children, so the district keeps its placeholder and a district tap
    // opens no sheet.
    chooseCity(2);
    EXPECT_EQ(form().area->text, "行政区");
    const std::size_t sheets = kit::PickerSheet::history().size();
    ASSERT_TRUE(driver.selectRow(0, 2));
    EXPECT_EQ(kit::PickerSheet::history().size(), sheets);
}

// kmArray holds each slot's exam period, with 0 for an empty slot. A slot is offered only subjects
// whose period no other slot holds, but its own period stays open to it.
TEST_F(OrderFormInputTest, SlotsKeepTheirPeriodsApart) {
    const std::vector<std::string> all = {"03708", "00023", "00015", "02331"};
    EXPECT_EQ(offered(1), all);

    // Row 1 of the full list is 00023, period 1, so slot 1 loses 03708 and 00023 as well.
    fillSlot(0, 1);  // 00023, period 1
    auto& f = form();
    EXPECT_EQ(f.kmdm1->text, "00023");
    EXPECT_EQ(f.kmdm1->textColor, kit::Color::rgb(97, 135, 224));
    EXPECT_EQ(f.kmmc1->text, "高等数学(工本)");
    EXPECT_EQ(f.orderParam["km1"], "00023");
    EXPECT_EQ(f.kmArray, json({1, 0, 0, 0}));
    EXPECT_FALSE(f.km1btn->hidden);
    EXPECT_EQ(offered(1), (std::vector<std::string>{"00015", "02331"}));
    EXPECT_EQ(offered(0), all) << "a filled slot is offered its own period again";

    // Slot 3 is offered 00015 and 02331 (period 1 is taken), and row 1 picks 02331 with period 3.
    fillSlot(3, 1);  // slot 4 takes 02331, period 3
    EXPECT_EQ(f.kmArray, json({1, 0, 0, 3}));
    EXPECT_EQ(offered(1), std::vector<std::string>{"00015"});

    // The clear button frees period 1 again, so slot 1 is offered both period-1 subjects alongside
    // 00015.
    ASSERT_TRUE(driver.tap("km1btn"));
    EXPECT_EQ(f.kmdm1->text, "科目一");
    EXPECT_EQ(f.kmdm1->textColor, kit::Color::lightGrayColor());
    EXPECT_TRUE(f.kmmc1->text.empty());
    EXPECT_TRUE(f.km1btn->hidden);
    EXPECT_FALSE(f.orderParam.contains("km1"));
    EXPECT_EQ(f.kmArray, json({0, 0, 0, 3}));
    EXPECT_EQ(offered(1), (std::vector<std::string>{"03708", "00023", "00015"}));
    EXPECT_TRUE(alerts().empty());
}

// Subjects without a numeric exam period share no period with anything: the form itself keeps a subject to
// one slot, and the slot that holds it (or a cleared one) offers it again.
TEST_F(OrderFormInputTest, ASubjectChosenInOneSlotIsNotOfferedForAnother) {
    // A missing ksjd, the text "一" and a null ksjd are not numeric periods, so exclusion falls
    // back to the subject itself. The form is left and reopened so the rewritten catalogue is
    // loaded.
    json catalogue = ordertest::sampleCatalogue();
    catalogue["subject"] = {{{"kmdm", "03708"}, {"kmmc", "中国近现代史纲要"}},
                            {{"kmdm", "00023"}, {"kmmc", "高等数学(工本)"}, {"ksjd", "一"}},
                            {{"kmdm", "00015"}, {"kmmc", "英语(二)"}, {"ksjd", nullptr}}};
    writeCatalogue(catalogue);
    leaveForm();
    openForm();
    fillSlot(0, 0);  // 03708
    // Slot 1 is offered 00023 and 00015, and row 0 is 00023.
    fillSlot(1, 0);  // 00023, the first one left
    auto& f = form();
    EXPECT_EQ(f.orderParam["km1"], "03708");
    EXPECT_EQ(f.orderParam["km2"], "00023");
    EXPECT_EQ(offered(2), std::vector<std::string>{"00015"});
    // Slot 0 is offered its own 03708 and the free 00015, but not 00023, which slot 1 holds.
    EXPECT_EQ(offered(0), (std::vector<std::string>{"03708", "00015"})) << "its own subject, not slot 2's";
    ASSERT_TRUE(driver.tap("km1btn"));
    EXPECT_EQ(offered(2), (std::vector<std::string>{"03708", "00015"}));
}

// The stored account is read at every appearance and every sign-in or sign-out, so a lookup carries the
// account signed in now: not none after signing in on another screen, not the previous one after a switch.
TEST_F(OrderFormInputTest, LookupsCarryTheAccountSignedInNow) {
    // Each sign-in saves a new account and posts "login", as a sign-in elsewhere in the
    // application would.
    auto signInAs = [](const std::string& uk) {
        UserModel user;
        user.email = "someone@example.com";
        user.uk = uk;
        ASSERT_TRUE(user.save());
        UserAct::post(nullptr, "login");
    };
    // The field is emptied after each lookup, because typing the ticket onto twelve digits already
    // there would be refused. Any count other than one comes back as a marker string, so a
    // mismatch names the count.
    auto lookupKey = [&]() -> std::optional<std::string> {
        exam.clearRequests();
        typeTicket(kTicket);
        EXPECT_TRUE(driver.pressReturn("textfield"));
        settle();
        form().textfield->setText("");
        const auto sent = exam.requestsTo(kLookupPath);
        if (sent.size() != 1) return "(" + std::to_string(sent.size()) + " lookups)";
        return sent[0].param("uk");
    };

    // Signing out through the notification covers the form with the sign-in text.
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    UserAct::post(nullptr, "logout");
    EXPECT_EQ(cover(), "请先登陆");
    signInAs("UK2");
    EXPECT_EQ(cover(), std::nullopt);
    EXPECT_EQ(lookupKey(), "UK2");
    signInAs("UK3");
    EXPECT_EQ(lookupKey(), "UK3");
    // Here the account is switched while the form is off screen, so only the next appearance can
    // pick it up.
    leaveForm();
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    signInAs("UK4");
    openForm();
    EXPECT_EQ(lookupKey(), "UK4");
}

// Opening a subject picker and going back keeps every field. Leaving the tab empties the form and
// its city list, and the next appearance reloads the three cities.
TEST_F(OrderFormInputTest, OpeningThePickerKeepsTheFormASwitchOfTabsEmptiesIt) {
    fillEverything();
    // Periods 1 and 2 are taken, so slot 1 is offered only the period-3 subject.
    EXPECT_EQ(offered(1), std::vector<std::string>{"02331"});
    EXPECT_EQ(form().textfield->text(), kTicket);
    EXPECT_EQ(form().area->text, "南山区");
    EXPECT_EQ(form().kmArray, json({1, 0, 2, 0}));
    EXPECT_FALSE(form().km3btn->hidden);

    leaveForm();
    expectEmptyForm();
    EXPECT_TRUE(form().AllCity.empty());
    openForm();
    expectEmptyForm();
    EXPECT_EQ(form().AllCity.size(), 3u);
}

// The checks run in a fixed order (ticket, city, district, subject) and only the first failing one
// is shown. The second case shows that a missing ticket is reported even when everything else is
// filled.
TEST_F(OrderFormInputTest, SubmissionChecksInOrderAndSendsNothingUntilComplete) {
    struct Case {
        bool ticket, city, district, subject;
        const char* alert;
    };
    const Case cases[] = {
        {false, false, false, false, "请输入准考证号"},
        {false, true, true, true, "请输入准考证号"},
        {true, false, false, true, "请选择报考城市"},
        {true, true, false, true, "请选择报考地区"},
        {true, true, true, false, "请至少选择一科"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        openForm();
        if (c.ticket) typeTicket(kTicket);
        if (c.city) chooseCity(0);
        if (c.district) chooseDistrict(0);
        // Slot 3 row 0 is 03708. A district is always chosen in a case that chooses a city,
        // because a district needs a city first.
        if (c.subject) fillSlot(3, 0);
        settle();
        kit::modals::reset();
        submit();
        settle();
        ASSERT_EQ(alerts().size(), 1u) << screen();
        EXPECT_EQ(alerts()[0], std::string("警告|") + c.alert);
        // Validation warnings come with a delegate, unlike the duplicate-submission warning.
        EXPECT_TRUE(kit::modals::front()->hasDelegate());
        EXPECT_TRUE(exam.requestsTo(kOrderPath).empty());
        kit::modals::reset();
        // Leaving resets the form, so the next case starts empty.
        leaveForm();
    }
}

// The order list that opens requests the candidate's orders at once, so its reply is scripted
// before the submission.
TEST_F(OrderFormInputTest, AcceptedOrderOpensTheOrderListAndEmptiesTheForm) {
    // The order list that opens asks for the candidate's orders at once; it finds the new one.
    exam.reply("/kvt/appAction_PaymentOrderList.action",
               Reply::json({{"status", 1},
                            {"data",
                             {{{"oid", "BK100043"}, {"zkzh", kTicket}, {"orderstatus", "0"}, {"money", "0.01"}}}}}));
    fillEverything();
    submit();
    settle();

    const auto sent = exam.requestsTo(kOrderPath);
    ASSERT_EQ(sent.size(), 1u);
    const auto& order = sent[0];
    // The test fixes that the query starts with "pt=2&" and that pt appears twice.
    EXPECT_EQ(order.rawQuery.rfind("pt=2&", 0), 0u) << order.rawQuery;
    EXPECT_EQ(order.paramCount("pt"), 2u);
    EXPECT_EQ(order.param("bkcs"), "4403");
    EXPECT_EQ(order.param("bkdq"), "440305");
    EXPECT_EQ(order.param("km1"), "03708");
    EXPECT_EQ(order.param("km3"), "00015");
    // Empty slots send no km parameter at all.
    EXPECT_EQ(order.paramCount("km2") + order.paramCount("km4"), 0u);
    EXPECT_EQ(order.param("uk"), "UK1");
    EXPECT_EQ(order.param("uid"), "zhangwei@example.com");
    EXPECT_EQ(order.param("zkzh"), kTicket);

    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Spinner, "订单提交中.."));
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Success, "订单提交成功，请前去支付.."));
    EXPECT_EQ(driver.topViewController()->sceneIdentifier, "Orders") << screen();
    // click is cleared once the reply is handled, and the form is emptied before the order list
    // shows, so going back finds it still empty.
    EXPECT_FALSE(form().click);
    EXPECT_TRUE(alerts().empty());
    expectEmptyForm();
    EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());

    ASSERT_TRUE(driver.back());
    settle();
    EXPECT_EQ(driver.topViewController(), &form());
    expectEmptyForm();
}

// Holding the order reply keeps the submission in flight, so the second tap arrives while click is
// set.
TEST_F(OrderFormInputTest, ASecondTapWhileTheOrderTravelsIsRefused) {
    exam.reply(kOrderPath, Reply::json({{"status", 1}}).held());
    fillEverything();
    submit();
    ASSERT_TRUE(exam.waitForHeld(1));
    EXPECT_TRUE(form().click);
    submit();
    EXPECT_EQ(alerts(), std::vector<std::string>{"警告|请勿重复提交"});
    // The duplicate warning has no delegate, and no second request is sent.
    EXPECT_FALSE(kit::modals::front()->hasDelegate());
    exam.releaseAll();
    settle();
    EXPECT_EQ(exam.requestsTo(kOrderPath).size(), 1u);
    EXPECT_FALSE(form().click);
    EXPECT_EQ(driver.topViewController()->sceneIdentifier, "Orders");
}

// Every failure shows an alert, hides the hud, clears click and keeps the form filled and on top.
// That is why one fill serves every case. A status of "1" as text counts as a failure. A dropped
// connection shows "网络错误", and with no network nothing is sent.
TEST_F(OrderFormInputTest, FailedOrdersKeepTheFormForAnotherTry) {
    struct Case {
        const char* what;
        std::optional<Reply> reply;  // nothing: the network is off
        const char* alert;
        std::size_t sent;
    };
    const Case cases[] = {
        {"refused", Reply::json({{"status", 0}, {"msg", "所选科目已报考，请勿重复报考"}}),
         "警告|所选科目已报考，请勿重复报考", 1},
        {"status as text", Reply::json({{"status", "1"}, {"msg", "未知"}}), "警告|未知", 1},
        {"not JSON", Reply::text("Bad Gateway"), "警告|", 1},
        {"msg nesting 100,000 levels", support::deeplyNested("msg"), "警告|", 1},
        {"connection dropped", Reply::dropped(), "提示|网络错误", 1},
        {"network off", std::nullopt, "提示|请检查网络", 0},
    };
    fillEverything();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::modals::reset();
        exam.clearRequests();
        if (c.reply) exam.reply(kOrderPath, *c.reply);
        net::Reachability::shared().setNetwork(c.reply ? net::ReachabilityStatus::ViaWiFi
                                                       : net::ReachabilityStatus::NotReachable);
        submit();
        settle();
        EXPECT_EQ(exam.requestsTo(kOrderPath).size(), c.sent);
        // The failure shows and the form stays as filled, ready to be sent again.
        ASSERT_FALSE(alerts().empty()) << screen();
        EXPECT_EQ(alerts().back(), c.alert);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        EXPECT_FALSE(form().click);
        EXPECT_EQ(driver.topViewController(), &form());
        EXPECT_EQ(form().kmdm1->text, "03708");
        EXPECT_EQ(form().textfield->text(), kTicket);
    }
}

} // namespace
