// The major search and a major's course list: the input filter, a request per change of the text where only
// the newest reply counts, and the course rows with their numbers and the note under them.
#include "exam/ExamServiceFixture.h"
#include "support/HostileReplies.h"

#include "exam/ClassMoreController.h"
#include "exam/ClasscCell.h"
#include "exam/SearchInputFilter.h"
#include "exam/ZySearchCell.h"
#include "exam/zykcapViewController.h"

namespace examtest {
namespace {

using nlohmann::json;

// Builds one major entry. The code is any JSON value, so tests can pass a text, a number or null.
json major(json code, const std::string& name) {
    return {{"zydm", std::move(code)}, {"zymc", name}};
}

// Builds a full course record with fixed school, major, exam form and type. Only the name, code
// and credits vary; credits default to the text "4".
json course(const std::string& name, json code, json credits = "4") {
    return {{"zydm", "120203K"},       {"zkyx", "岭南财经学院"},   {"ksfs", "笔试"},         {"kcmc", name},
            {"kcdm", std::move(code)}, {"xf", std::move(credits)}, {"zymc", "会计学(本科)"}, {"lx", "必考"}};
}

// A replacement made only of ASCII or full-width punctuation is refused. The empty text, a
// backslash, a pipe, a space, letters, digits, CJK characters, an emoji, "·", "、" and mixed texts
// such as "会计!" are accepted.
TEST(SearchInputFilterTest, RefusesAChangeMadeOnlyOfPunctuation) {
    struct Case {
        const char* replacement;
        bool refused;
    } cases[] = {
        {"!", true},   {"@", true},      {"，", true},   {"。", true}, {"……", true}, {"¥", true},
        {"～", true},  {"“", true},      {"!?,.", true}, {"~", true},  {"_", true},  {"'", true},
        {"\\", false}, {"|", false},     {"", false},    {"a", false}, {"7", false}, {" ", false},
        {"会", false}, {"会计!", false}, {"!a", false},  {"😀", false}, {"·", false}, {"、", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replacement);
        EXPECT_EQ(shouldRefuseSearchReplacement(c.replacement), c.refused);
    }
}

class MajorSearchTest : public ExamServiceTest {
protected:
    // Pushes the ZY scene from the SearchBody storyboard and settles.
    std::shared_ptr<zykcapViewController> open() {
        auto screen = push<zykcapViewController>("SearchBody", "ZY");
        settleAll();
        return screen;
    }

    // Reads every row as "code name". Each row is scrolled to before its cell is taken; a row
    // without a ZySearchCell reads "(no cell)".
    static std::vector<std::string> shownMajors(zykcapViewController& screen) {
        std::vector<std::string> shown;
        auto& table = screen.tableView();
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            table.scrollToRowAtIndexPath({0, r});
            auto cell = std::dynamic_pointer_cast<ZySearchCell>(table.cellForRowAtIndexPath({0, r}));
            shown.push_back(cell ? cell->zydm.lock()->text + " " + cell->zymc.lock()->text : "(no cell)");
        }
        return shown;
    }

    // Lists the key parameter of each majors request in the order received, with "(none)" where a
    // request has none.
    std::vector<std::string> sentKeys() const {
        std::vector<std::string> keys;
        for (const auto& r : exam.requestsTo(kMajorsPath))
            keys.push_back(r.param("key").value_or("(none)"));
        return keys;
    }
};

// Two single characters give two requests. The punctuation is refused and sends nothing. Pasting
// "学!" is accepted because it is not only punctuation, so the key becomes 会计学!. Deleting gives
// 会计学, and clearing still asks, with an empty key. A spinner HUD 搜索中 was shown and is gone, and
// the network indicator is off.
TEST_F(MajorSearchTest, EveryAcceptedChangeAsksForTheWholeText) {
    exam.reply(kMajorsPath, envelope(json::array({major("120203K", "会计学(本科)")})));
    auto screen = open();
    EXPECT_EQ(screen->title(), "专业查询");
    EXPECT_TRUE(screen->zyArray.empty());
    // One character at a time, so the requests reach the server in the order typed.
    ASSERT_TRUE(driver.type("searchBar", "会"));
    settleAll();
    ASSERT_TRUE(driver.type("searchBar", "计"));
    settleAll();
    // Punctuation alone never reaches the bar and asks nothing.
    driver.type("searchBar", "，");
    driver.type("searchBar", "@");
    settleAll();
    auto bar = screen->searchBar.lock();
    ASSERT_TRUE(bar) << rendered();
    ASSERT_EQ(bar->text(), "会计");
    ASSERT_EQ(exam.requestsTo(kMajorsPath).size(), 2u);
    ASSERT_TRUE(driver.paste("searchBar", "学!"));
    settleAll();
    ASSERT_TRUE(driver.deleteBackward("searchBar"));
    settleAll();
    ASSERT_TRUE(driver.clear("searchBar"));
    settleAll();
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"会", "会计", "会计学!", "会计学", ""}));
    // The text travels as UTF-8, escaped once by the request helper.
    EXPECT_EQ(exam.requestsTo(kMajorsPath)[1].rawQuery, "key=%E4%BC%9A%E8%AE%A1&");
    EXPECT_EQ(shownMajors(*screen), std::vector<std::string>{"120203K 会计学(本科)"});
    EXPECT_EQ(hudTexts(kit::Hud::Kind::Spinner).front(), "搜索中");
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_FALSE(indicatorOn());
}

// "会", then "会计" while the search for "会" is still out: that search is called off (its transfer ends, so the
// bar has one request out), and whatever its held reply does later, only the newest text's majors show.
TEST_F(MajorSearchTest, ASupersededSearchIsCalledOff) {
    // Every reply is held. The reply for 会 lists two majors and every other key lists one, so a
    // stale 会 reply reaching the list would show up as two rows.
    exam.handle(kMajorsPath, [](const support::RecordedRequest& r) {
        const bool both = r.param("key") == "会";
        return envelope(both ? json::array({major("120203K", "会计学(本科)"), major("630302", "会计(专科)")})
                             : json::array({major("120203K", "会计学(本科)")}))
            .held();
    });
    auto screen = open();
    ASSERT_TRUE(driver.type("searchBar", "会"));
    ASSERT_TRUE(exam.waitForRequests(1));
    ASSERT_TRUE(exam.waitForHeld(1));
    EXPECT_EQ(net::Transport::outstanding(), 1u);
    ASSERT_TRUE(driver.type("searchBar", "计"));
    ASSERT_TRUE(exam.waitForRequests(2));
    ASSERT_TRUE(exam.waitForHeld(2));
    EXPECT_EQ(sentKeys(), (std::vector<std::string>{"会", "会计"}));
    // Only the newest search is still out.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return net::Transport::outstanding() == 1; }, 10));
    exam.releaseAll();
    settleAll();
    EXPECT_EQ(shownMajors(*screen), std::vector<std::string>{"120203K 会计学(本科)"});
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_TRUE(kit::modals::history().empty());
    EXPECT_FALSE(indicatorOn());
    EXPECT_EQ(net::Transport::outstanding(), 0u);
}

// Keys typed before the screen could answer (a whole word at once, as the console types it) ask once, for the
// text they leave.
TEST_F(MajorSearchTest, ChangesOfOneMomentAskOnceForTheTextTheyLeave) {
    exam.reply(kMajorsPath, envelope(json::array({major("120203K", "会计学(本科)")})));
    auto screen = open();
    // The whole word is typed and a character deleted before anything runs, so only one request
    // goes out, for 会计.
    ASSERT_TRUE(driver.type("searchBar", "会计学"));
    ASSERT_TRUE(driver.deleteBackward("searchBar"));
    settleAll();
    EXPECT_EQ(sentKeys(), std::vector<std::string>{"会计"});
    EXPECT_EQ(shownMajors(*screen), std::vector<std::string>{"120203K 会计学(本科)"});
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_FALSE(indicatorOn());
}

// "园" is asked and its reply held; offline, "园林" sends nothing; back online the reply for "园" comes: it is
// stale, since the text it answered is gone.
TEST_F(MajorSearchTest, AnEditThatSendsNothingStillMakesEarlierRepliesStale) {
    // The 园 reply is held. While offline, 林 sends no request and shows 请检查网络. After the network
    // returns, the released 园 reply no longer matches the bar's 园林, so the list stays empty.
    exam.reply(kMajorsPath, envelope(json::array({major("082803", "风景园林(本科)")})).held());
    auto screen = open();
    ASSERT_TRUE(driver.type("searchBar", "园"));
    ASSERT_TRUE(exam.waitForHeld(1));
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(driver.type("searchBar", "林"));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(lastAlert(), (Shown{"提示", "请检查网络", {"确定"}}));
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
    foundation::RunLoop::main().runUntilIdle();
    exam.releaseAll();
    settleAll();
    EXPECT_EQ(sentKeys(), std::vector<std::string>{"园"});
    EXPECT_EQ(screen->searchBar.lock()->text(), "园林");
    EXPECT_TRUE(shownMajors(*screen).empty()) << rendered();
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_FALSE(indicatorOn());
}

// In each case the first reply fills the list with 080901 旧, and the second reply answers 计算. A
// numeric code shows as its digits and a null code as empty. A text or missing data field empties
// the list without an alert. A status given as the text "1" alerts its msg. A transport error
// alerts and leaves the old list.
TEST_F(MajorSearchTest, RepliesAndFailuresAsTheListShowsThem) {
    struct Case {
        const char* name;
        support::Reply reply;
        std::vector<std::string> majors;
        std::optional<Shown> alert;
    } cases[] = {
        {"found",
         envelope(json::array({major(80901, "计算机科学与技术(本科)"), major(nullptr, "无代码")})),
         {"80901 计算机科学与技术(本科)", " 无代码"},
         std::nullopt},
        {"none found", envelope(json::array()), {}, std::nullopt},
        {"data a text", envelope("x"), {}, std::nullopt},
        {"no data", support::Reply::json({{"status", 1}}), {}, std::nullopt},
        {"status as the text 1",
         envelope(json::array({major("1", "文字")}), "1", "文字状态"),
         {},
         Shown{"提示", "文字状态", {"确定"}}},
        {"refused", envelope(nullptr, 0, "没有找到相关专业"), {}, Shown{"提示", "没有找到相关专业", {"确定"}}},
        {"not JSON", support::Reply::text("busy"), {}, Shown{"提示", std::nullopt, {"确定"}}},
        {"nested past the readers' limit", support::deeplyNested(), {}, Shown{"提示", std::nullopt, {"确定"}}},
        {"transport error: the list stays",
         support::Reply::dropped(),
         {"080901 旧"},
         Shown{"提示", "网络错误", {"确定"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        exam.replySequence(kMajorsPath, {envelope(json::array({major("080901", "旧")})), c.reply});
        auto screen = open();
        ASSERT_TRUE(driver.type("searchBar", "计"));
        settleAll();
        ASSERT_EQ(shownMajors(*screen), std::vector<std::string>{"080901 旧"});
        ASSERT_TRUE(driver.type("searchBar", "算"));
        settleAll();
        EXPECT_EQ(shownMajors(*screen), c.majors);
        EXPECT_EQ(lastAlert(), c.alert);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        navigation->popToRootViewControllerAnimated(false);
    }
}

// With the first reachability report withheld, the network state is unknown. A typed letter sends
// nothing and warns as if offline.
TEST_F(MajorSearchTest, BeforeTheNetworkIsKnownATypedLetterAsksNothing) {
    net::Reachability::shared().reset();
    net::Reachability::shared().setWithholdFirstReport(true);
    net::Reachability::shared().startMonitoring();
    auto screen = open();
    ASSERT_TRUE(driver.type("searchBar", "a"));
    settleAll();
    EXPECT_TRUE(exam.requestsTo(kMajorsPath).empty());
    EXPECT_EQ(lastAlert(), (Shown{"提示", "请检查网络", {"确定"}}));
}

// Adds opening a major's course list by searching 会 and selecting the first row, which must push a
// ClassMoreController.
class CourseListTest : public MajorSearchTest {
protected:
    std::shared_ptr<ClassMoreController> openCourses(json code) {
        exam.reply(kMajorsPath, envelope(json::array({major(std::move(code), "会计学(本科)")})));
        auto search = open();
        EXPECT_TRUE(driver.type("searchBar", "会"));
        settleAll();
        EXPECT_TRUE(driver.selectRow(0, 0));
        EXPECT_TRUE(exam.waitForRequests(exam.requestCount() + 0));
        settleAll();
        auto courses = std::dynamic_pointer_cast<ClassMoreController>(navigation->viewControllers().back());
        EXPECT_TRUE(courses);
        return courses;
    }

    // Reads each course row as row number, name, code, credits, type and exam form joined by
    // spaces.
    static std::vector<std::string> rows(ClassMoreController& screen) {
        std::vector<std::string> shown;
        auto& table = *screen.tableview;
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            table.scrollToRowAtIndexPath({0, r});
            auto cell = std::dynamic_pointer_cast<ClasscCell>(table.cellForRowAtIndexPath({0, r}));
            shown.push_back(cell ? cell->count->text + " " + cell->kmmc->text + " " + cell->kmdm->text + " " +
                                       cell->xf->text + " " + cell->lx->text + " " + cell->ksfs->text
                                 : "(no cell)");
        }
        return shown;
    }
};

// Rows are numbered with three digits and keep going past 999 without cutting digits. Numeric
// codes and credits show as digits. A record whose only field is a null name gives "003" followed
// by empty fields. The bz note is rendered after "# ", and each row measures 70.
TEST_F(CourseListTest, ListsTheMajorsCoursesNumberedWithTheNoteUnderThem) {
    exam.reply(kCoursesPath,
               support::Reply::json({{"status", 1},
                                     {"msg", "查询成功"},
                                     {"bz", "会计学专业须在考前完成实践考核。"},
                                     {"data", json::array({course("中级财务会计", "00155", 5),
                                                           course("财务管理学", 67, "6"), json{{"kcmc", nullptr}}})}}));
    auto courses = openCourses("120203K");
    ASSERT_TRUE(courses);
    EXPECT_EQ(courses->title(), "课程详情");
    EXPECT_EQ(exam.lastRequest().param("zydm"), "120203K");
    EXPECT_EQ(rows(*courses), (std::vector<std::string>{"001 中级财务会计 00155 5 必考 笔试",
                                                        "002 财务管理学 67 6 必考 笔试", "003     "}));
    EXPECT_EQ(courses->tableview->measuredHeight({0, 0}), 70.0);
    EXPECT_NE(rendered().find("# 会计学专业须在考前完成实践考核。"), std::string::npos) << rendered();
    EXPECT_TRUE(kit::modals::history().empty());
    // The list goes on past three digits.
    EXPECT_EQ(ClassMoreController::rowNumber(1), "001");
    EXPECT_EQ(ClassMoreController::rowNumber(999), "999");
    EXPECT_EQ(ClassMoreController::rowNumber(1000), "1000");
}

// A major code given as the number 80901 is kept and sent as the text "80901".
TEST_F(CourseListTest, AMajorCodeSentAsANumberIsAskedForAsItsDigits) {
    exam.reply(kCoursesPath, envelope(json::array()));
    auto courses = openCourses(80901);
    ASSERT_TRUE(courses);
    EXPECT_EQ(courses->zydm, "80901");
    EXPECT_EQ(exam.lastRequest().param("zydm"), "80901");
}

// No case shows any course rows. The first case's bz text, 不显示, is never rendered. Refusals and
// failures alert under the title 警告, and a transport error alerts 网络错误.
TEST_F(CourseListTest, RefusalsAndFailuresWarn) {
    struct Case {
        const char* name;
        support::Reply reply;
        std::optional<Shown> alert;
    } cases[] = {
        {"no data: nothing shown", support::Reply::json({{"status", 1}, {"bz", "不显示"}}), std::nullopt},
        {"data no list", support::Reply::json({{"status", 1}, {"data", {{"kcmc", "x"}}}}), std::nullopt},
        {"refused", support::Reply::json({{"status", 0}, {"msg", "该专业暂无课程安排"}}),
         Shown{"警告", "该专业暂无课程安排", {"确定"}}},
        {"status as the text 1", support::Reply::json({{"status", "1"}, {"data", json::array({course("x", "1")})}}),
         Shown{"警告", std::nullopt, {"确定"}}},
        {"not JSON", support::Reply::text("<html>"), Shown{"警告", std::nullopt, {"确定"}}},
        {"nested past the readers' limit", support::deeplyNested(), Shown{"警告", std::nullopt, {"确定"}}},
        {"transport error", support::Reply::dropped(), Shown{"警告", "网络错误", {"确定"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        exam.reply(kCoursesPath, c.reply);
        auto courses = openCourses("120203K");
        ASSERT_TRUE(courses);
        EXPECT_TRUE(rows(*courses).empty());
        // 不显示 is the note of the no-data case; a note without data is not shown.
        EXPECT_EQ(rendered().find("不显示"), std::string::npos);
        EXPECT_EQ(lastAlert(), c.alert);
        navigation->popToRootViewControllerAnimated(false);
        settleAll();
    }
}

} // namespace
} // namespace examtest
