// A seat list reply with one very long text: the labels and the alert hold the whole text, the screen shows
// its beginning cut with "…".
#include "SeatScreenFixture.h"

#include "exam/MySeatListController.h"
#include "exam/SeatCell.h"

namespace {

using foundation::Json;
using seattest::kSeatPath;
using support::Reply;

// Repeats a ten-character phrase 2000 times: 20000 characters, or 56000 bytes in UTF-8 since each
// Chinese character takes three bytes.
std::string longText() {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "越秀区第七中学考点 ";
    return text;
}

class SeatLongTextTest : public seattest::SeatScreenTest {};

TEST_F(SeatLongTextTest, ALabelKeepsTheWholeSiteNameWhileTheScreenShowsItsBeginning) {
    const std::string site = longText();
    server.reply(kSeatPath, Reply::json({{"status", 1},
                                         {"data",
                                          {{{"uname", "张伟"},
                                            {"kcmc", site},
                                            {"kmmc", "英语(二)"},
                                            {"zwh", "07"},
                                            {"kclng", "113.264385"},
                                            {"kclat", "23.129112"}}}}}));
    auto list = open<MySeatListController>("SeatList");
    auto cell = std::dynamic_pointer_cast<SeatCell>(list->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Both the label and the model keep the full text, uncut.
    EXPECT_EQ(cell->kcmcLabel->text, site);
    EXPECT_EQ(list->seatArray.at(0)->kcmc, site);
    const std::string screen = screenText();
    // The rendered screen holds consoleText's shortened form of the site but never the full text.
    EXPECT_NE(screen.find(kit::consoleText(site)), std::string::npos);
    EXPECT_EQ(screen.find(site), std::string::npos);
    EXPECT_NE(screen.find("英语(二)"), std::string::npos);
    // Bounds the whole rendering by a multiple of the console text limit, however long the reply
    // was.
    EXPECT_LT(screen.size(), 3 * kit::kConsoleTextLimit * 3);
}

TEST_F(SeatLongTextTest, AnAlertKeepsTheWholeMessageWhileTheScreenShowsItsBeginning) {
    const std::string message = longText();
    server.reply(kSeatPath, Reply::json({{"status", 0}, {"msg", message}}));
    open<MySeatListController>("SeatList");
    EXPECT_EQ(notice(), message);
    const std::string screen = screenText();
    // The alert's message appears as a rendered line between "| " and a newline, in its shortened
    // form.
    EXPECT_NE(screen.find("| " + kit::consoleText(message) + "\n"), std::string::npos);
    EXPECT_EQ(screen.find(message), std::string::npos);
}

} // namespace
