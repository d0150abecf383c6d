/*
 * Drives the activity list page and its detail page on the ActivityScreenTest stage, with the test
 * server answering the list path and the picture addresses. Each test pushes a page, lets settle()
 * or the lighter settleWork() answer and handle its requests, then reads the rows back through
 * cellAt and their tagged views. On rows, tag 101 is the picture, 102 to 105 are the title,
 * founder, join count and date, and 106 is the join button; the detail page uses 201 to 208. A
 * parameterised suite maps each kind of list reply to the rows and notice shown. The remaining
 * tests cover pictures, cell reuse, the join button and the detail page.
 */
#include "ActivityFixture.h"

#include "community/ActivityPicture.h"
#include "community/ActivityViewController.h"
#include "community/JoinActViewController.h"
#include "community/MovableInfoViewController.h"
#include "kit/DriverGestures.h"
#include "kit/RefreshControl.h"
#include "support/SilentHost.h"

namespace {

using acttest::kActsPath;
using acttest::pictureReply;
using foundation::Json;
using support::Reply;

// A full list element with fixed values except id, title and pic_url. The empty pic_url it
// defaults to is shown as the failed picture.
Json activity(const std::string& id, const std::string& title, Json picUrl = "") {
    return {{"id", id},
            {"title", title},
            {"founder", "省自考办"},
            {"acttype", "1"},
            {"update_time", "2026-12-05 10:00:00"},
            {"pic_url", std::move(picUrl)},
            {"actTime", "2026-12-27 14:00"},
            {"endTime", "2026-12-27 17:00"},
            {"address", "图书馆报告厅"},
            {"join_nums", "12"},
            {"content", "分享复习方法"}};
}

// status defaults to the number 1. The cases also send it as the text "1" and as 0.
Reply listReply(Json data, Json status = 1) {
    return Reply::json({{"status", status}, {"data", std::move(data)}});
}

class ActivityPageTest : public acttest::ActivityScreenTest {
protected:
    // A page of kind t pushed on the navigation controller, its first list answered and handled.
    std::shared_ptr<ActivityViewController> openPage(int t = 0) {
        auto page = make<ActivityViewController>("ActCell");
        // t is set before the push because the page sends it as the t parameter of every list
        // request, which the reply suite checks.
        page->t = t;
        navigation->pushViewController(page, false);
        settle();
        return page;
    }

    void pull() {
        // If the drag finds nothing to pull, the test stops with the rendered screen instead of
        // waiting on a refresh that never started.
        ASSERT_TRUE(kit::gestures::pull(driver)) << screenText();
        settle();
    }

    static kit::TableViewCell* cellAt(ActivityViewController& page, int row) {
        // Scrolls the row into view before asking for its cell, so rows further down can be read
        // too. The result may still be null, which titles() reports as (no cell).
        page.tableView->scrollToRowAtIndexPath({0, row});
        return page.tableView->cellForRowAtIndexPath({0, row}).get();
    }

    static std::string tagText(kit::View& root, int tag) {
        // Returns a marker instead of failing, so a missing or mistyped view shows up in the
        // compared text.
        if (auto* label = dynamic_cast<kit::Label*>(root.viewWithTag(tag))) return label->text;
        return "(no label #" + std::to_string(tag) + ")";
    }

    // The picture a view shows: its size, the failure image's name, or "none".
    static std::string pictureOf(kit::View& root, int tag) {
        auto* view = dynamic_cast<kit::ImageView*>(root.viewWithTag(tag));
        if (!view) return "(no image view)";
        // A view with no image reads as none, which is not the same as the failure image, because
        // that image carries a name.
        if (!view->image) return "none";
        // Named images come from the bundle, like the failure image. Decoded pictures have no name
        // and are told apart by their size, e.g. 40x30.
        if (!view->image->name().empty()) return view->image->name();
        return std::to_string(view->image->width()) + "x" + std::to_string(view->image->height());
    }

    static std::vector<std::string> titles(ActivityViewController& page) {
        // Collects the title label (tag 102) of every row in section 0, in row order.
        std::vector<std::string> shown;
        for (int row = 0; row < page.tableView->numberOfRowsInSection(0); ++row) {
            auto* cell = cellAt(page, row);
            shown.push_back(cell ? tagText(*cell, 102) : "(no cell)");
        }
        return shown;
    }

    // The list's requests and what they set going on the main loop, not the pictures.
    static void settleWork() {
        // Unlike settle(), this waits only on the list's work. Picture reads that stay out, such
        // as those against a silent host, therefore cannot stall it.
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(foundation::Background::settleWork());
        foundation::RunLoop::main().runUntilIdle();
    }
    static bool picturesSettle() {
        // Runs the main loop until the picture lane has no reads in flight. It returns false if
        // the limit passed to runUntilWoken runs out first.
        return foundation::RunLoop::main().runUntilWoken(
            [] { return foundation::Background::inFlight(foundation::Background::Lane::Pictures) == 0; }, 30);
    }

    static bool refreshing(ActivityViewController& page) {
        return kit::RefreshHeader::of(*page.tableView)->isRefreshing();
    }
};

struct ListCase {
    // name labels the generated test and is all PrintTo prints, which keeps the reply itself out
    // of gtest's output.
    const char* name;
    bool loadedBefore; // a first reply with 在先活动 was shown before this one
    Reply reply;
    std::vector<std::string> titles;
    std::optional<std::string> notice;
    friend void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }
};

class ActivityPageReplies : public ActivityPageTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ActivityPageReplies, EachPageShowsWhatTheReplySays) {
    const auto& c = GetParam();
    // Every case runs on both kinds of page, t=0 and t=1, in one test. Modals and recorded
    // requests are cleared and the page is popped each round, so the second round starts like the
    // first.
    for (int t : {0, 1}) {
        SCOPED_TRACE("page t=" + std::to_string(t));
        kit::modals::reset();
        server.clearRequests();
        // With loadedBefore set, the first reply shows 在先活动 and the case's reply answers the pull.
        // This checks what each reply does to a list already on screen.
        if (c.loadedBefore) {
            server.replySequence(kActsPath, {listReply(Json::array({activity("9", "在先活动")})), c.reply});
        } else {
            server.reply(kActsPath, c.reply);
        }
        auto page = openPage(t);
        if (c.loadedBefore) {
            ASSERT_EQ(titles(*page), std::vector<std::string>{"在先活动"});
            pull();
        }
        SCOPED_TRACE(screenText());
        EXPECT_EQ(titles(*page), c.titles);
        // actArray must match the rows shown, so a kept list is kept in the model as well as in
        // the cells.
        EXPECT_EQ(page->actArray.size(), c.titles.size());
        EXPECT_EQ(notice(), c.notice);
        // Whatever the reply, the refresh header and the network indicator must end switched off.
        EXPECT_FALSE(refreshing(*page));
        EXPECT_FALSE(indicatorOn());
        // Separators are drawn only while there are rows.
        EXPECT_EQ(page->tableView->separatorStyle,
                  c.titles.empty() ? kit::SeparatorStyle::None : kit::SeparatorStyle::SingleLine);
        // Every list request, the first one and the pull alike, carries the page's t.
        for (const auto& request : server.requestsTo(kActsPath))
            EXPECT_EQ(request.param("t"), std::to_string(t));
        navigation->popToRootViewControllerAnimated(false);
    }
}

const Json kTwo = Json::array({activity("31", "考前经验交流会"), activity("32", "线上直播答疑")});

// An empty data list or data that is not a list keeps a list already shown. A refused status, a
// body that is not JSON and an empty body clear it, unless the refused reply still carries data;
// all of these show 没有活动. A dropped connection keeps the list and shows its own notice. Elements
// that are not objects are skipped, and an object under title gives a row with an empty title.
INSTANTIATE_TEST_SUITE_P(
    Replies, ActivityPageReplies,
    testing::Values(
        ListCase{"Records", false, listReply(kTwo), {"考前经验交流会", "线上直播答疑"}, std::nullopt},
        ListCase{"StatusAsText", false, listReply(kTwo, "1"), {"考前经验交流会", "线上直播答疑"}, std::nullopt},
        ListCase{"EmptyFirstReply", false, listReply(Json::array()), {}, "加载失败!下拉重试"},
        ListCase{"EmptyAfterLoadKeepsTheList", true, listReply(Json::array()), {"在先活动"}, "加载失败!下拉重试"},
        ListCase{"DataNotAListKeepsTheList", true, listReply(Json{{"id", "1"}}), {"在先活动"}, "加载失败!下拉重试"},
        ListCase{"RefusedEmptiesTheList", true, Reply::json({{"status", 0}, {"msg", "暂无活动"}}), {}, "没有活动"},
        ListCase{"RefusedWithDataShowsIt",
                 true,
                 listReply(Json::array({activity("5", "仍然列出")}), 0),
                 {"仍然列出"},
                 "没有活动"},
        ListCase{"NotJson", true, Reply::text("<html>error</html>"), {}, "没有活动"},
        ListCase{"EmptyBody", true, Reply::text("", "application/json"), {}, "没有活动"},
        ListCase{"TransportErrorKeepsTheList", true, Reply::dropped(), {"在先活动"}, "网络异常,下拉重试"},
        ListCase{"ElementsThatAreNoObjectsAreSkipped",
                 false,
                 listReply(Json::array({1, "活动", nullptr, Json::array(), activity("8", "唯一活动")})),
                 {"唯一活动"},
                 std::nullopt},
        ListCase{"DeepNesting",
                 false,
                 listReply(Json::array({{{"title", {{"a", {{"b", {{"c", 1}}}}}}}}})),
                 {""},
                 std::nullopt}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// Row 104 wraps join_nums in its sentence and takes the number 12 the same as the text "12". A
// null founder gives an empty label, and a date shorter than ten characters is shown whole.
TEST_F(ActivityPageTest, RowTextsTakeTheRecordsAsTheyCome) {
    Json odd = activity("7", "数字与空值");
    odd["join_nums"] = 12;
    odd["founder"] = nullptr;
    odd["update_time"] = "2026-12";
    server.reply(kActsPath, listReply(Json::array({activity("31", "考前经验交流会"), odd})));
    auto page = openPage();
    auto* first = cellAt(*page, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(tagText(*first, 102), "考前经验交流会");
    EXPECT_EQ(tagText(*first, 103), "省自考办");
    EXPECT_EQ(tagText(*first, 104), "已经有12人参加");
    EXPECT_EQ(tagText(*first, 105), "2026-12-05");
    auto* second = cellAt(*page, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(tagText(*second, 103), "");
    EXPECT_EQ(tagText(*second, 104), "已经有12人参加");
    EXPECT_EQ(tagText(*second, 105), "2026-12");
    EXPECT_NE(screenText().find("考前经验交流会"), std::string::npos) << screenText();
}

// With reachability off, the pull sends no request, ends the refresh at once and keeps both rows.
// It shows the same notice as a dropped connection.
TEST_F(ActivityPageTest, WithoutNetworkNothingIsSentAndPullingAgainSaysSo) {
    server.reply(kActsPath, listReply(kTwo));
    auto page = openPage();
    ASSERT_EQ(titles(*page).size(), 2u);
    networkOff();
    const auto before = server.requestCount();
    pull();
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(notice(), "网络异常,下拉重试");
    EXPECT_FALSE(refreshing(*page));
    EXPECT_FALSE(indicatorOn());
    EXPECT_EQ(titles(*page).size(), 2u);
}

// Only the picture served as a real image is shown. A missing address, a body that is no image, an
// empty address, a file address and null all end as the failed picture. isReadableAddress accepts
// the server's http address and refuses file, ftp and an http address with no host.
TEST_F(ActivityPageTest, PicturesShowTheirStateInRowsAndTheScreenText) {
    server.reply("/pics/ok.jpg", pictureReply(40, 30));
    server.reply("/pics/text.jpg", Reply::text("not a picture", "image/jpeg"));
    // A real picture on disk behind a file address: it must never be read.
    const auto onDisk = home / "local.jpg";
    std::filesystem::create_directories(home);
    {
        auto bytes = kit::Image::filled(20, 20, kit::Color::redColor()).jpeg(0.8);
        std::FILE* file = std::fopen(onDisk.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    server.reply(kActsPath, listReply(Json::array({
                                activity("1", "有图", server.url("pics/ok.jpg")),
                                activity("2", "地址失效", server.url("pics/missing.jpg")),
                                activity("3", "不是图片", server.url("pics/text.jpg")),
                                activity("4", "没有图片", ""),
                                activity("5", "本地文件", "file://" + onDisk.string()),
                                activity("6", "空值", nullptr),
                            })));
    auto page = openPage();
    const std::vector<std::string> expected = {"40x30",
                                               ActivityPicture::failedImageName,
                                               ActivityPicture::failedImageName,
                                               ActivityPicture::failedImageName,
                                               ActivityPicture::failedImageName,
                                               ActivityPicture::failedImageName};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        auto* cell = cellAt(*page, row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(pictureOf(*cell, 101), expected[static_cast<std::size_t>(row)]);
    }
    EXPECT_TRUE(ActivityPicture::isReadableAddress(server.url("pics/ok.jpg")));
    EXPECT_FALSE(ActivityPicture::isReadableAddress("file://" + onDisk.string()));
    EXPECT_FALSE(ActivityPicture::isReadableAddress("ftp://127.0.0.1/a.jpg"));
    EXPECT_FALSE(ActivityPicture::isReadableAddress("http:///a.jpg"));
    // Brings row 0 back into view, since the loop above last scrolled to row 5, before the screen
    // is rendered.
    cellAt(*page, 0);
    EXPECT_NE(screenText().find("[picture 40x30]"), std::string::npos) << screenText();
}

// A large activity picture is kept no larger than the row's and the detail page's image views show it, while
// the screen still describes the picture by its own size.
TEST_F(ActivityPageTest, LargePicturesAreKeptAtTheSizeTheirViewsShow) {
    const auto png = kit::Image::filled(700, 700, kit::Color::rgb(36, 166, 253)).png();
    server.reply("/pics/large.png", Reply::text(std::string(png.begin(), png.end()), "image/png"));
    server.reply(kActsPath, listReply(Json::array({activity("1", "大图", server.url("pics/large.png"))})));
    auto page = openPage();
    auto* cell = cellAt(*page, 0);
    ASSERT_TRUE(cell);
    auto* rowPicture = dynamic_cast<kit::ImageView*>(cell->viewWithTag(101));
    ASSERT_TRUE(rowPicture && rowPicture->image && rowPicture->image->hasPixels()) << screenText();
    // The row's picture keeps exactly as many pixels as its view's frame is wide and high.
    // pictureOf and the screen text still report 700x700, the size the picture arrived with.
    EXPECT_EQ(rowPicture->image->pixelWidth(), static_cast<int>(rowPicture->frame().size.width));
    EXPECT_EQ(rowPicture->image->pixelHeight(), static_cast<int>(rowPicture->frame().size.height));
    EXPECT_EQ(pictureOf(*cell, 101), "700x700");
    EXPECT_NE(screenText().find("[picture 700x700]"), std::string::npos) << screenText();

    ASSERT_TRUE(driver.selectRow(0, 0)) << screenText();
    settle();
    auto* detail = dynamic_cast<MovableInfoViewController*>(top());
    ASSERT_TRUE(detail) << screenText();
    auto* detailPicture = dynamic_cast<kit::ImageView*>(detail->view().viewWithTag(202));
    ASSERT_TRUE(detailPicture && detailPicture->image && detailPicture->image->hasPixels());
    const kit::Size shownIn = detailPicture->frame().size;
    // The detail page's picture is scaled down too, to exactly what kit::Image::keptSize gives for
    // a 700x700 source in that view's frame.
    EXPECT_LT(detailPicture->image->pixelWidth(), 700);
    EXPECT_EQ(kit::Image::keptSize(700, 700, shownIn),
              (kit::Image::PixelSize{detailPicture->image->pixelWidth(), detailPicture->image->pixelHeight()}));
    EXPECT_EQ(pictureOf(detail->view(), 202), "700x700");
}

TEST_F(ActivityPageTest, APictureArrivingAfterItsCellWasReusedIsDropped) {
    server.reply("/pics/slow.jpg", pictureReply(40, 40).held());
    server.reply("/pics/fast.jpg", pictureReply(20, 20));
    server.replySequence(kActsPath, {listReply(Json::array({activity("1", "慢图", server.url("pics/slow.jpg"))})),
                                     listReply(Json::array({activity("2", "快图", server.url("pics/fast.jpg"))}))});
    // The page is pushed without settle(), because settle() would wait for the held slow picture.
    auto page = make<ActivityViewController>("ActCell");
    navigation->pushViewController(page, false);
    foundation::RunLoop::main().runUntilIdle();
    // One held request means the slow picture's read has reached the server and hangs there.
    ASSERT_TRUE(server.waitForHeld(1));
    auto* cell = cellAt(*page, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(pictureOf(*cell, 101), "none");

    // The same cell now shows the other activity, whose picture arrives first (the first picture is still
    // held, so only the main loop is run here).
    ASSERT_TRUE(kit::gestures::pull(driver));
    // runUntil is used rather than settle(), because the held slow read still counts as pending
    // work.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return pictureOf(*cell, 101) == "20x20"; }))
        << pictureOf(*cell, 101);
    // The pull reused the very same cell for the new activity.
    ASSERT_EQ(cellAt(*page, 0), cell);
    EXPECT_EQ(tagText(*cell, 102), "快图");

    // When the slow picture finally arrives, it must not replace the fast one, because its cell no
    // longer shows that activity.
    server.releaseAll();
    settle();
    EXPECT_EQ(pictureOf(*cell, 101), "20x20");
}

// The rows' pictures follow their page: covered by another screen, the page's reads still out are called off
// (their connections closed, so they hold no picture turn of the screen on top), and shown again, it reads them
// again. A reused cell's earlier read is called off too.
TEST_F(ActivityPageTest, PicturesStillOutAreCalledOffWhileThePageIsCoveredAndReadWhenItShows) {
    // SilentHost counts the connections it accepts and those the client closes. Reads against it
    // stay out until they are called off, so these counts show each read's life.
    support::SilentHost silent;
    server.replySequence(kActsPath, {listReply(Json::array({activity("1", "甲", silent.url("a.jpg")),
                                                            activity("2", "乙", silent.url("b.jpg"))})),
                                     listReply(Json::array({activity("3", "丙", silent.url("c.jpg"))}))});
    auto page = make<ActivityViewController>("ActCell");
    navigation->pushViewController(page, false);
    // settleWork, because settle() would wait on pictures that never arrive.
    settleWork();
    // Both rows' pictures are now being read.
    ASSERT_TRUE(silent.waitForAccepted(2));

    // Covering the page with a plain screen must close both of its open connections.
    navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
    EXPECT_TRUE(silent.waitForClosedByClient(2)) << "the covered page's reads hold no connection";
    EXPECT_TRUE(picturesSettle());

    navigation->popViewControllerAnimated(false);
    // The counts add up over the test, so four accepted means both pictures were asked for again.
    EXPECT_TRUE(silent.waitForAccepted(4)) << "shown again, the page reads its pictures again";

    // A pull gives the first cell another activity: its earlier read is called off.
    ASSERT_TRUE(kit::gestures::pull(driver));
    settleWork();
    // The pull leaves one row, so both reads of the second showing are closed (four closes in
    // all). The new activity's picture then makes the fifth connection.
    EXPECT_TRUE(silent.waitForClosedByClient(4));
    EXPECT_TRUE(silent.waitForAccepted(5));
    // Closing the host ends the last read, and the cell shows it as the failed picture.
    silent.close();
    EXPECT_TRUE(picturesSettle());
    ASSERT_TRUE(cellAt(*page, 0));
    EXPECT_EQ(pictureOf(*cellAt(*page, 0), 101), ActivityPicture::failedImageName);
}

// After a pull gives the same cell an activity whose picture address is missing, the former 40x40
// picture must be gone and the failed picture shown instead.
TEST_F(ActivityPageTest, AReusedCellShowsNoFormerPictureWhileItsOwnIsBroken) {
    server.reply("/pics/ok.jpg", pictureReply(40, 40));
    server.replySequence(kActsPath, {listReply(Json::array({activity("1", "有图", server.url("pics/ok.jpg"))})),
                                     listReply(Json::array({activity("2", "坏图", server.url("pics/gone.jpg"))}))});
    auto page = openPage();
    auto* cell = cellAt(*page, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(pictureOf(*cell, 101), "40x40");
    pull();
    ASSERT_EQ(cellAt(*page, 0), cell);
    EXPECT_EQ(pictureOf(*cell, 101), ActivityPicture::failedImageName);
}

// After a pull has set up the cells a second time, one tap on 参加 in the third row must open the
// form for id 33. Exactly one screen is pushed, leaving root, page and form on the stack.
TEST_F(ActivityPageTest, JoinButtonOpensTheFormForItsOwnRowOnce) {
    server.reply(kActsPath, listReply(Json::array({activity("31", "甲"), activity("32", "乙"), activity("33", "丙")})));
    auto page = openPage();
    // A pull rebuilds the rows with the same cells; their buttons must not gather second actions.
    pull();
    ASSERT_TRUE(driver.tapInRow("参加", {0, 2})) << screenText();
    auto* form = dynamic_cast<JoinActViewController*>(top());
    ASSERT_TRUE(form) << screenText();
    EXPECT_EQ(form->actId, "33");
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
}

// The sender is the row's button, but the touch lands below the only row. The row is found from
// where the touch lands, so nothing is pushed and the page stays on top.
TEST_F(ActivityPageTest, AJoinTouchThatHitsNoRowOpensNothing) {
    server.reply(kActsPath, listReply(Json::array({activity("31", "甲")})));
    auto page = openPage();
    auto* cell = cellAt(*page, 0);
    ASSERT_TRUE(cell);
    auto* button = cell->viewWithTag(106);
    ASSERT_TRUE(button);
    // Below the only row.
    const kit::Point below = page->tableView->convertPoint({10, 500}, nullptr);
    page->JoinActBtnClicked(*button, kit::Touch{below, button});
    EXPECT_EQ(top(), page.get());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// join_nums sent as a number still fills the sentence in 204. The content label (208) puts six
// spaces before the text, and the detail page keeps the navigation bar shown.
TEST_F(ActivityPageTest, ARowOpensItsDetailPage) {
    server.reply("/pics/big.jpg", pictureReply(120, 80));
    Json act = activity("31", "考前经验交流会", server.url("pics/big.jpg"));
    act["join_nums"] = 12;
    act["content"] = "分享复习方法";
    server.reply(kActsPath, listReply(Json::array({act})));
    openPage();
    ASSERT_TRUE(driver.selectRow(0, 0)) << screenText();
    settle();
    auto* detail = dynamic_cast<MovableInfoViewController*>(top());
    ASSERT_TRUE(detail) << screenText();
    EXPECT_EQ(detail->title(), "活动详情");
    auto& root = detail->view();
    EXPECT_EQ(tagText(root, 201), "考前经验交流会");
    EXPECT_EQ(pictureOf(root, 202), "120x80");
    EXPECT_EQ(tagText(root, 203), "2026-12-27 14:00");
    EXPECT_EQ(tagText(root, 204), "共有 12 人参与");
    EXPECT_EQ(tagText(root, 205), "省自考办");
    EXPECT_EQ(tagText(root, 206), "2026-12-27 17:00");
    EXPECT_EQ(tagText(root, 207), "图书馆报告厅");
    EXPECT_EQ(tagText(root, 208), "      分享复习方法");
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_NE(screenText().find("[picture 120x80]"), std::string::npos) << screenText();
}

// A model with every field empty is set before the push. The labels show empty text, 204's
// sentence keeps both spaces around the missing count, 208 holds only its six-space indent, and
// the picture is the failed one.
TEST_F(ActivityPageTest, DetailPageOfARecordWithNothingShowsEmptyTextsAndTheFailedPicture) {
    auto detail = make<MovableInfoViewController>("ActDetailes");
    detail->actModel = std::make_shared<ActivityModel>();
    navigation->pushViewController(detail, false);
    settle();
    auto& root = detail->view();
    EXPECT_EQ(tagText(root, 201), "");
    EXPECT_EQ(tagText(root, 204), "共有  人参与");
    EXPECT_EQ(tagText(root, 208), "      ");
    EXPECT_EQ(pictureOf(root, 202), ActivityPicture::failedImageName);
}

} // namespace
