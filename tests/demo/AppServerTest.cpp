/*
 * Drives the demo app server through its HTTP operations and compares the replies with a sample
 * world. The parameterised suite sends each operation's sample query and expects a 200 JSON reply
 * that contains the listed body. The fixture tests then cover paging, the addresses the replies
 * link to, duplicate and refused input, and writes that later list replies must show. All requests
 * go through DemoTest's app and fetch helpers on servers. A few tests read the world's recorded
 * joins or feedback under its mutex. Counts asserted after a write assume each test starts from
 * the unchanged sample world.
 */
#include "DemoTestSupport.h"

#include "demo/Pictures.h"

#include <ctime>
#include <set>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace demotest {
namespace {

struct SampleCase {
    const char* name;
    const char* operation;
    const char* query;
    const char* reply;
    // Printing only the name keeps the long reply text out of test names and failure messages.
    friend void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }
};

class AppServerSample : public DemoTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(AppServerSample, AnswersTheSampleAccount) {
    const SampleCase& c = GetParam();
    // Queries may carry the same placeholders as the replies, such as the year in the addplans
    // date, so they are filled before sending.
    const HttpReply reply = app(c.operation, fill(c.query));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/json;charset=UTF-8");
    const nlohmann::json body = reply.json();
    // A discarded value marks a body that did not parse as JSON. The raw body is printed so the
    // failure shows what came back.
    ASSERT_FALSE(body.is_discarded()) << reply.body;
    EXPECT_TRUE(jsonContains(body, sample(c.reply)));
}

// One case per operation: the query as the client sends it, percent-encoded and sometimes starting
// with "&", and the reply expected for the sample account. Reply texts carry {Y}, {YN}, {YP} and
// {A} placeholders and go through sample before comparing. Plans are listed by date, each month's
// children by day.
const SampleCase kAppSamples[] = {
    {"plans", "plans", "", R"J({"status": 1, "msg": "", "data": [
  {"id": "7", "title": "{YP}年10月考试复习", "content": "高等数学(工本)和数据结构两门冲刺", "plan_time": "{YP}-09-01", "plan_time_y": "{YP}", "plan_time_m": "9", "plan_time_d": "1", "plan_time_ym": "{YP}09", "type": "1", "uid": "zhangwei@example.com", "update_time": "{YP}-08-30 21:10:00", "url": "",
   "children": [{"id": "71", "content": "高等数学(工本)第一至四章", "plan_time": "{YP}-09-08", "plan_time_y": "{YP}", "plan_time_m": "9", "plan_time_d": "8", "title": "", "type": "1", "uid": "zhangwei@example.com", "update_time": "{YP}-08-30 21:10:00", "url": ""}]},
  {"id": "20", "title": "{Y}年4月自学考试", "content": "报名与考试安排将陆续公布", "plan_time": "{Y}-04-01", "plan_time_y": "{Y}", "plan_time_m": "4", "plan_time_d": "1", "plan_time_ym": "{Y}04", "type": "0", "uid": "", "update_time": "{Y}-01-10 09:00:00", "url": "", "children": []},
  {"id": "23", "title": "", "content": "7月部分课程单独开考", "plan_time": "{Y}-07-01", "plan_time_y": "{Y}", "plan_time_m": "7", "plan_time_d": "1", "plan_time_ym": "{Y}07", "type": "0", "uid": "", "update_time": "{Y}-05-20 09:00:00", "url": ""},
  {"id": "21", "title": "{Y}年10月自学考试", "content": "考前准备与考试安排", "plan_time": "{Y}-10-01", "plan_time_y": "{Y}", "plan_time_m": "10", "plan_time_d": "1", "plan_time_ym": "{Y}10", "type": "0", "uid": "", "update_time": "{Y}-06-15 09:00:00", "url": "",
   "children": [
     {"id": "211", "content": "打印准考证", "plan_time": "{Y}-10-10", "plan_time_y": "{Y}", "plan_time_m": "10", "plan_time_d": "10", "title": "准考证", "type": "0", "uid": "", "update_time": "{Y}-06-15 09:00:00", "url": ""},
     {"id": "212", "content": "第一天考试", "plan_time": "{Y}-10-24", "plan_time_y": "{Y}", "plan_time_m": "10", "plan_time_d": "24", "title": "考试", "type": "0", "uid": "", "update_time": "{Y}-06-15 09:00:00", "url": ""},
     {"id": "213", "content": "第二天考试", "plan_time": "{Y}-10-25", "plan_time_y": "{Y}", "plan_time_m": "10", "plan_time_d": "25", "title": "考试", "type": "0", "uid": "", "update_time": "{Y}-06-15 09:00:00", "url": ""}]},
  {"id": "22", "title": "", "content": "{YN}年4月考试复习计划", "plan_time": "{Y}-12-01", "plan_time_y": "{Y}", "plan_time_m": "12", "plan_time_d": "1", "plan_time_ym": "{Y}12", "type": "1", "uid": "zhangwei@example.com", "update_time": "{Y}-12-01 20:30:00", "url": "",
   "children": [
     {"id": "221", "content": "概率论与数理统计(二)第一至三章", "plan_time": "{Y}-12-20", "plan_time_y": "{Y}", "plan_time_m": "12", "plan_time_d": "20", "title": "", "type": "1", "uid": "zhangwei@example.com", "update_time": "{Y}-12-01 20:30:00", "url": ""},
     {"id": "222", "content": "计算机网络原理真题两套", "plan_time": "{Y}-12-27", "plan_time_y": "{Y}", "plan_time_m": "12", "plan_time_d": "27", "title": "", "type": "1", "uid": "zhangwei@example.com", "update_time": "{Y}-12-01 20:30:00", "url": ""}]}]})J"},
    {"addplans", "addplans", "&content=%E5%A4%8D%E4%B9%A0&dtime={Y}-12-27&uid=zhangwei%40example.com",
     R"J({"status": 1, "msg": "添加成功"})J"},
    {"kkkc", "kkkc", "k=%E6%95%B0&mk=4&", R"J({"status": 1, "msg": "查询成功", "data": [
  {"ksjd": "1", "kmmc": "高等数学(工本)", "kmdm": "00023", "kssj": "{YN}-04-17 09:00-11:30"},
  {"ksjd": "3", "kmmc": "概率论与数理统计(二)", "kmdm": "02197", "kssj": "{YN}-04-18 09:00-11:30"},
  {"ksjd": "3", "kmmc": "数据结构", "kmdm": "02331", "kssj": "{YN}-04-18 09:00-11:30"}]})J"},
    {"news_1", "news", "cid=1&", R"J({"status": 1, "msg": "", "data": [
  {"id": "101", "title": "关于{YN}年4月自学考试报考工作的通知", "cate_title": "公告", "desc": "{YN}年4月自学考试网上报考将于2月下旬开始，请考生及时登录报考并缴费。", "update_time": "{Y}-12-01 09:30:00", "pic_url": "{A}uploads/news/101.jpg", "url": "{A}news/101.html"},
  {"id": "102", "title": "{YP}年10月自学考试成绩发布", "cate_title": "公告", "desc": "考生可在“历史成绩”中查询本次考试成绩。", "update_time": "{YP}-11-25 10:00:00", "pic_url": "{A}uploads/news/102.jpg", "url": "{A}news/102.html"}, "..."]})J"},
    {"news_2", "news", "cid=2&", R"J({"status": 1, "msg": "", "data": [{"id": "201", "title": "{YN}年4月自学考试报考须知", "cate_title": "报名报考", "desc": "报考城市与行政区须与考试所在地一致，每个考试时段限报一科。", "update_time": "{Y}-12-03 11:00:00", "pic_url": "{A}uploads/news/201.jpg", "url": "{A}news/201.html"}]})J"},
    {"news_3", "news", "cid=3&", R"J({"status": 1, "msg": "", "data": [{"id": "301", "title": "高等数学(工本)备考经验分享", "cate_title": "备考心得", "desc": "从教材例题入手，按章节整理公式，考前做三套真题。", "update_time": "{Y}-11-18 19:45:00", "pic_url": "{A}uploads/news/301.jpg", "url": "{A}news/301.html"}]})J"},
    {"news_4", "news", "cid=4&", R"J({"status": 1, "msg": "", "data": [{"id": "401", "title": "自学考试毕业申请办理指南", "cate_title": "考籍毕业", "desc": "全部课程合格后，可在规定时间内提交毕业申请材料。", "update_time": "{Y}-10-08 09:00:00", "pic_url": "{A}uploads/news/401.jpg", "url": "{A}news/401.html"}]})J"},
    {"news_2_page_2", "news", "cid=2&k=2&", R"J({"status": 1, "msg": "", "data": []})J"},
    {"acts_0", "acts", "t=0&", R"J({"status": 1, "msg": "", "data": [
  {"id": "31", "title": "{YN}年4月考前经验交流会", "founder": "省自考办", "acttype": "1", "update_time": "{Y}-12-05 10:00:00", "pic_url": "{A}uploads/act/31.jpg", "actTime": "{Y}-12-27 14:00", "endTime": "{Y}-12-27 17:00", "address": "广州市天河区天河路 490 号 图书馆报告厅", "join_nums": "36", "content": "邀请往届优秀考生分享公共课与专业课的复习方法，现场答疑。"}, "..."]})J"},
    {"acts_1", "acts", "t=1&", R"J({"status": 1, "msg": "", "data": [
  {"id": "41", "title": "周末数据结构互助复习小组", "founder": "张伟", "acttype": "1", "update_time": "{Y}-12-10 20:15:00", "pic_url": "{A}uploads/act/41.jpg", "actTime": "{Y}-12-19 09:30", "endTime": "{Y}-12-19 12:00", "address": "广州市越秀区北京路 328 号 自习室", "join_nums": "5", "content": "一起做数据结构历年真题，互相讲解，欢迎同专业考生参加。"},
  {"id": "42", "title": "英语二单词打卡群", "founder": "李明", "acttype": "2", "update_time": "{Y}-12-08 08:05:00", "pic_url": "", "actTime": "{Y}-12-20 07:00", "endTime": "{YN}-01-20 07:00", "address": "线上", "join_nums": "17", "content": "每天打卡五十个单词，坚持到考试。"}]})J"},
    {"joinact", "joinact", "uid=zhangwei@example.com&id=31&rn=%E5%BC%A0%E4%BC%9F&phone=13800138000&remark=&",
     R"J({"status": 1, "msg": "报名成功"})J"},
    {"actmodes", "actmodes", "", R"J({"status": 1, "msg": "", "data": [
  {"id": "1", "title": "线下活动", "children": [{"id": "11", "title": "讲座"}, {"id": "12", "title": "交流会"}, {"id": "13", "title": "学习小组"}]},
  {"id": "2", "title": "线上活动", "children": [{"id": "21", "title": "直播答疑"}, {"id": "22", "title": "在线模考"}]},
  {"id": "3", "title": "其他", "children": []}]})J"},
    {"addact", "addact",
     "&actmode=1&adr=%E5%9B%BE%E4%B9%A6%E9%A6%86&commmode=13&content=&dtime={YN}-01-05%2009%3A30%3A00&"
     "title=%E5%A4%8D%E4%B9%A0&uid=zhangwei%40example.com",
     R"J({"status": 1, "msg": "发布成功"})J"},
    {"mymessage", "mymessage", "uid=zhangwei@example.com&", R"J({"status": 1, "msg": "", "data": [
  {"title": "资讯消息", "content": "{YN}年4月自学考试报考工作即将开始", "uid": "zhangwei@example.com", "type": "1", "uptime": "{Y}-12-01 09:30"},
  {"title": "系统消息", "content": "您的绑定信息已更新", "uid": "zhangwei@example.com", "type": "2", "uptime": "{Y}-12-08 16:02"},
  {"title": "活动消息", "content": "您报名的“{YN}年4月考前经验交流会”将于12月27日举行", "uid": "zhangwei@example.com", "type": "3", "uptime": "{Y}-12-10 10:00"},
  {"title": "提醒消息", "content": "您有一笔报考订单尚未支付", "uid": "zhangwei@example.com", "type": "4", "uptime": "{Y}-12-13 20:00"}]})J"},
    {"message", "message", "uid=zhangwei@example.com&type=4&", R"J({"status": 1, "msg": "", "data": [
  {"title": "订单待支付提醒", "content": "您的报考订单 BK100042 尚未支付，请在报考截止前完成支付。", "uid": "zhangwei@example.com", "type": "4", "uptime": "{Y}-12-13 20:00"}]})J"},
    {"collects", "collects", "uid=zhangwei@example.com&", R"J({"status": 1, "msg": "", "data": [
  {"title": "关于{YN}年4月自学考试报考工作的通知", "desc": "{YN}年4月自学考试网上报考将于2月下旬开始，请考生及时登录报考并缴费。", "type": "1", "update_time": "{Y}-12-02 08:15:00", "uid": "zhangwei@example.com", "cid": "101", "pic_url": "{A}uploads/news/101.jpg", "url": "{A}news/101.html"},
  {"title": "高等数学(工本)备考经验分享", "desc": "从教材例题入手，按章节整理公式，考前做三套真题。", "type": "1", "update_time": "{Y}-12-06 22:40:00", "uid": "zhangwei@example.com", "cid": "301", "pic_url": "{A}uploads/news/301.jpg", "url": "{A}news/301.html"}]})J"},
    {"collects_search", "collects", "uid=zhangwei@example.com&k={YN}&",
     R"J({"status": 1, "msg": "", "data": [{"cid": "101"}]})J"},
    {"addcollects", "addcollects", "&cid=102&t=1&uid=zhangwei%40example.com&url=http%3A%2F%2Fexample.com%2F102",
     R"J({"status": 1, "msg": "收藏成功"})J"},
    {"addfb", "addfb", "uid=zhangwei@example.com&rn=%E5%BC%A0%E4%BC%9F&phone=13800138000&content=%E5%BE%88%E5%A5%BD&",
     R"J({"status": 1, "msg": "提交成功，感谢您的反馈"})J"},
};

// Each instance is named after its case, so case names must be unique and use only letters, digits
// and underscores, as news_2_page_2 does.
INSTANTIATE_TEST_SUITE_P(EveryOperation, AppServerSample, ::testing::ValuesIn(kAppSamples),
                         [](const auto& info) { return std::string(info.param.name); });

using AppServer = DemoTest;

TEST_F(AppServer, InitNamesAReachableDataDocumentAndHoldsNoNull) {
    const HttpReply init = fetch(servers->appBaseUrl(), "/api/app2/init");
    EXPECT_EQ(init.contentType, "application/json;charset=UTF-8");
    const nlohmann::json body = init.json();
    EXPECT_EQ(body, sample(R"J({"update": 1, "data": "{A}static/data.json", "vc": 13.0, "kaoshi_time": "{YN}-04-17", "kaoshi_month": "4", "status": 1, "tips": "{YN}年4月自学考试网上报考尚未开始，请留意公告。"})J"));
    // Searching the dumped text for null catches a null value at any depth of the reply.
    EXPECT_EQ(body.dump().find("null"), std::string::npos);

    const std::string address = body["data"];
    // The data address is absolute and starts with the base, which ends in a slash. Cutting at one
    // character before the base's end keeps that slash. For a base of B/, the address
    // B/static/data.json becomes the path /static/data.json.
    const HttpReply document = fetch(servers->appBaseUrl(), address.substr(servers->appBaseUrl().size() - 1));
    ASSERT_EQ(document.status, 200);
    const nlohmann::json catalogue = document.json();
    EXPECT_EQ(catalogue["subject"].size(), 8u);
    EXPECT_TRUE(jsonContains(catalogue, nlohmann::json::parse(R"J({"subject": [
  {"kmdm": "03708", "kmmc": "中国近现代史纲要", "ksjd": 1}, {"kmdm": "00023", "kmmc": "高等数学(工本)", "ksjd": 1},
  {"kmdm": "00015", "kmmc": "英语(二)", "ksjd": 2}, {"kmdm": "03709", "kmmc": "马克思主义基本原理概论", "ksjd": 2},
  {"kmdm": "02197", "kmmc": "概率论与数理统计(二)", "ksjd": 3}, {"kmdm": "02331", "kmmc": "数据结构", "ksjd": 3},
  {"kmdm": "04741", "kmmc": "计算机网络原理", "ksjd": 4}, {"kmdm": "04747", "kmmc": "Java语言程序设计(一)", "ksjd": 4}],
 "area": [
  {"dqmc": "广州市", "dqdm": "4401", "children": [{"dqmc": "越秀区", "dqdm": "440104"}, {"dqmc": "海珠区", "dqdm": "440105"}, {"dqmc": "天河区", "dqdm": "440106"}, {"dqmc": "白云区", "dqdm": "440111"}]},
  {"dqmc": "深圳市", "dqdm": "4403", "children": [{"dqmc": "福田区", "dqdm": "440304"}, {"dqmc": "南山区", "dqdm": "440305"}]},
  {"dqmc": "东莞市", "dqdm": "4419", "children": [{"dqmc": "莞城街道", "dqdm": "441901"}, {"dqmc": "东城街道", "dqdm": "441902"}]}]})J")));
}

// The calendar keeps only plans of the device's current year, so the sample world must have some.
TEST_F(AppServer, PlansIncludeThisYearsAndAnAddedEntryJoinsItsMonth) {
    const std::string y = std::to_string(year());
    // Collects the sample account's top-level plans for one year-and-month key such as the year
    // followed by 12, fetching the list afresh on each call.
    auto plansOf = [&](const std::string& ym) {
        nlohmann::json found = nlohmann::json::array();
        for (const auto& plan : nlohmann::json(app("plans", "").json()["data"])) {
            if (plan["plan_time_ym"] == ym && plan["uid"] == kZhangWei) found.push_back(plan);
        }
        return found;
    };
    // Into the existing December plan, in date order.
    EXPECT_EQ(app("addplans", "&content=%E5%A4%8D%E4%B9%A0&dtime=" + y + "-12-24&uid=zhangwei%40example.com").json()["status"], 1);
    // The December plan already had children on the 20th and 27th. An entry on the 24th must join
    // it as a third child at index 1, not start a second December plan.
    nlohmann::json december = plansOf(y + "12");
    ASSERT_EQ(december.size(), 1u);
    ASSERT_EQ(december[0]["children"].size(), 3u);
    EXPECT_TRUE(jsonContains(december[0]["children"][1],
                             {{"content", "复习"}, {"plan_time", y + "-12-24"}, {"plan_time_y", y}, {"plan_time_m", "12"},
                              {"plan_time_d", "24"}, {"uid", kZhangWei}, {"type", "1"}}));

    // A month without a plan gets one, placed among the others by date.
    EXPECT_EQ(app("addplans", "&content=%E8%83%8C%E4%B9%A6&dtime=" + y + "-11-03&uid=zhangwei%40example.com").json()["status"], 1);
    const nlohmann::json all = app("plans", "").json()["data"];
    // Five sample plans plus the new November one make six. Sorted by date, November lands at
    // index 4, just before December, which moves to index 5.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4]["plan_time_ym"], y + "11");
    EXPECT_EQ(all[4]["plan_time_m"], "11");
    // The day is given without a leading zero: the date's 03 becomes "3".
    EXPECT_EQ(all[4]["children"][0]["plan_time_d"], "3");

    // Refused in turn: a day that does not exist in February, a text that is not a date, a missing
    // date and an empty content. The date refusals share one message.
    const std::pair<std::string, const char*> refused[] = {
        {"&content=x&dtime=" + y + "-02-30&uid=zhangwei%40example.com", "计划日期无效"},
        {"&content=x&dtime=tomorrow&uid=zhangwei%40example.com", "计划日期无效"},
        {"&content=x&uid=zhangwei%40example.com", "计划日期无效"},
        {"&content=&dtime=" + y + "-12-01&uid=zhangwei%40example.com", "内容不能为空"},
    };
    for (const auto& [query, msg] : refused) {
        SCOPED_TRACE(query);
        EXPECT_EQ(app("addplans", query).json(), nlohmann::json({{"status", 0}, {"msg", msg}}));
    }
    // Still six plans, so refused requests add nothing.
    EXPECT_EQ(app("plans", "").json()["data"].size(), 6u);
}

TEST_F(AppServer, NewsPagesHoldTenItemsAndEndWithAnEmptyPage) {
    std::set<std::string> ids;
    std::size_t total = 0;
    int pages = 0;
    for (int page = 1; page <= 10; ++page) {
        // Page 1 is asked for without k and later pages with k set to the page number. At most ten
        // pages are read.
        const std::string query = page == 1 ? "cid=1&" : "cid=1&k=" + std::to_string(page) + "&";
        const nlohmann::json data = app("news", query).json()["data"];
        // The first empty page ends the loop, so pages counts only the non-empty ones.
        if (data.empty()) break;
        ++pages;
        EXPECT_LE(data.size(), 10u);
        for (const auto& item : data) {
            ids.insert(item["id"].get<std::string>());
            EXPECT_EQ(item["cate_title"], "公告");
            EXPECT_FALSE(item.contains("cid"));
        }
        total += data.size();
    }
    EXPECT_GE(pages, 3);
    // An id repeated across pages would make the set smaller than the total.
    EXPECT_EQ(ids.size(), total);
    // One summary is missing, which the news list shows in its own words.
    bool sawNull = false;
    for (int page = 1; page <= pages; ++page) {
        // This pass asks for page 1 with k=1, relying on it giving the same items as the first
        // page without k.
        for (const auto& item : nlohmann::json(app("news", "cid=1&k=" + std::to_string(page) + "&").json()["data"])) {
            // A missing summary is sent as a JSON null, not as an empty text.
            sawNull = sawNull || item["desc"].is_null();
        }
    }
    EXPECT_TRUE(sawNull);
    // Nothing outside the four categories and nothing for a page number that is not one.
    for (const char* query : {"cid=5&", "", "cid=x&", "cid=1&k=abc&"}) {
        SCOPED_TRACE(query);
        const nlohmann::json data = app("news", query).json()["data"];
        if (std::string(query) == "cid=1&k=abc&") {
            EXPECT_EQ(data[0]["id"], "101"); // read as page 1
        } else {
            EXPECT_TRUE(data.empty());
        }
    }
}

// Every picture and article address of the news, activities and favourites answers with a picture or a page.
TEST_F(AppServer, EveryPictureAndArticleAddressAnswers) {
    // The sets drop repeated addresses, so each picture and page is fetched once however many
    // items share it.
    std::set<std::string> pictures;
    std::set<std::string> pages;
    for (int cid = 1; cid <= 4; ++cid) {
        for (const auto& item : nlohmann::json(app("news", "cid=" + std::to_string(cid) + "&").json()["data"])) {
            pictures.insert(item["pic_url"].get<std::string>());
            pages.insert(item["url"].get<std::string>());
        }
    }
    // The sample world has one activity without a picture and one whose picture address is broken.
    std::vector<std::string> unanswered;
    for (const char* t : {"0", "1"}) {
        for (const auto& act : nlohmann::json(app("acts", std::string("t=") + t + "&").json()["data"])) {
            const std::string address = act["pic_url"];
            // An empty picture address, or one under /missing/, is set aside instead of fetched as
            // a picture. Exactly two such activities exist across both lists.
            if (address.empty() || address.find("/missing/") != std::string::npos) unanswered.push_back(address);
            else pictures.insert(address);
        }
    }
    EXPECT_EQ(unanswered.size(), 2u);
    for (const auto& address : unanswered) {
        // The empty address has nothing to fetch. The broken one must answer 404.
        if (address.empty()) continue;
        SCOPED_TRACE(address);
        EXPECT_EQ(fetch(servers->appBaseUrl(), address.substr(servers->appBaseUrl().size() - 1)).status, 404);
    }
    for (const auto& favourite : nlohmann::json(app("collects", "uid=zhangwei@example.com&").json()["data"])) {
        pictures.insert(favourite["pic_url"].get<std::string>());
        pages.insert(favourite["url"].get<std::string>());
    }
    const std::string base = servers->appBaseUrl();
    for (const auto& address : pictures) {
        SCOPED_TRACE(address);
        // Every picture address must start with the base, which the cut on the next line relies
        // on.
        ASSERT_EQ(address.rfind(base, 0), 0u);
        const HttpReply reply = fetch(base, address.substr(base.size() - 1));
        EXPECT_EQ(reply.status, 200);
        int w = 0, h = 0, n = 0;
        // Asking for zero channels keeps the file's own channel count. A null result means the
        // body is not a decodable image.
        unsigned char* decoded = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(reply.body.data()),
                                                       static_cast<int>(reply.body.size()), &w, &h, &n, 0);
        EXPECT_NE(decoded, nullptr);
        EXPECT_GT(w, 0);
        stbi_image_free(decoded);
    }
    for (const auto& address : pages) {
        SCOPED_TRACE(address);
        const HttpReply reply = fetch(base, address.substr(base.size() - 1));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType.rfind("text/html", 0), 0u);
        EXPECT_NE(reply.body.find("<title>"), std::string::npos);
        // Each article page must link to a quoted .mp4 address.
        EXPECT_NE(reply.body.find(".mp4\""), std::string::npos);
    }
    // A PNG address gives a PNG.
    const HttpReply png = fetch(base, "/uploads/share/default.png");
    EXPECT_EQ(png.contentType, "image/png");
    EXPECT_TRUE(demo::looksLikePicture(png.body));
}

TEST_F(AppServer, TheAboutPageIsAWebPageWithAMediaLink) {
    const HttpReply about = fetch(servers->appBaseUrl(), "/api/app2/about");
    EXPECT_EQ(about.status, 200);
    EXPECT_EQ(about.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(about.body.find("<title>关于我们</title>"), std::string::npos);
    const std::string media = servers->appBaseUrl() + "media/intro.mp4";
    EXPECT_NE(about.body.find("href=\"" + media + "\""), std::string::npos);
    // The media link itself must be served with a video type. An article number that does not
    // exist answers 404.
    EXPECT_EQ(fetch(servers->appBaseUrl(), "/media/intro.mp4").contentType, "video/mp4");
    EXPECT_EQ(fetch(servers->appBaseUrl(), "/news/999.html").status, 404);
}

TEST_F(AppServer, AFavouriteIsListedOnceAndSearchable) {
    // The article's full address is percent-encoded so its slashes and colon survive as one query
    // value.
    const std::string add = "&cid=201&t=1&uid=zhangwei%40example.com&url=" + demo::percentEncode(servers->appBaseUrl() + "news/201.html");
    EXPECT_EQ(app("addcollects", add).json()["status"], 1);
    // Adding the same article again is refused with a duplicate message and leaves the list
    // unchanged.
    EXPECT_EQ(app("addcollects", add).json(), nlohmann::json::parse(R"J({"status": 0, "msg": "已收藏过该资讯"})J"));
    const nlohmann::json list = app("collects", "uid=zhangwei@example.com&").json()["data"];
    // Two sample favourites plus the new one make three, with the newest last.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(jsonContains(list[2], {{"cid", "201"}, {"type", "1"}, {"uid", kZhangWei},
                                       {"title", fill("{YN}年4月自学考试报考须知")},
                                       {"url", servers->appBaseUrl() + "news/201.html"},
                                       {"update_time", "2026-12-14 10:00:00"}}));
    // Search matches title or summary; a search without a match gives an empty list.
    EXPECT_EQ(app("collects", "uid=zhangwei@example.com&k=" + demo::percentEncode("须知") + "&").json()["data"].size(), 1u);
    EXPECT_EQ(app("collects", "uid=zhangwei@example.com&k=zzz&").json()["data"].size(), 0u);
    // The other account's favourites stay its own.
    EXPECT_EQ(app("collects", "uid=demo@qirv.cn&").json()["data"].size(), 1u);

    // Refused in turn: an unknown account, no account at all, and an article number that does not
    // exist.
    const std::pair<std::string, const char*> refused[] = {
        {"&cid=201&t=1&uid=nobody%40qirv.cn&url=x", "用户不存在"},
        {"&cid=201&t=1&url=x", "用户不存在"},
        {"&cid=999&t=1&uid=zhangwei%40example.com&url=x", "资讯不存在"},
    };
    for (const auto& [query, msg] : refused) {
        SCOPED_TRACE(query);
        EXPECT_EQ(app("addcollects", query).json(), nlohmann::json({{"status", 0}, {"msg", msg}}));
    }
}

TEST_F(AppServer, JoiningRaisesTheCountOnceAndTellsTheMember) {
    const std::string join = "uid=demo@qirv.cn&id=31&rn=%E6%9D%8E%E6%98%8E&phone=13900139000&remark=&";
    EXPECT_EQ(app("joinact", join).json()["status"], 1);
    // The first public activity's count goes from 36 to 37.
    EXPECT_EQ(app("acts", "t=0&").json()["data"][0]["join_nums"], "37");
    EXPECT_EQ(app("joinact", join).json(), nlohmann::json::parse(R"J({"status": 0, "msg": "您已报名参加该活动"})J"));
    // Without an account the phone number tells who joined.
    EXPECT_EQ(app("joinact", "id=31&rn=x&phone=13900139000&remark=&").json()["status"], 0);
    EXPECT_EQ(app("joinact", "id=31&rn=x&phone=13700000000&remark=&").json()["status"], 1);
    EXPECT_EQ(app("acts", "t=0&").json()["data"][0]["join_nums"], "38");
    // The confirmation lands at the top of the joining account's activity messages, the category
    // of type 3.
    EXPECT_EQ(app("message", "uid=demo@qirv.cn&type=3&").json()["data"][0]["title"], "活动报名成功");
    {
        // The server records joins from its own threads, so the world is read only under its
        // mutex. Two joins were accepted; the first has its name decoded from the
        // percent-encoding.
        std::lock_guard lock(servers->world().mutex());
        EXPECT_EQ(servers->world().joins.size(), 2u);
        EXPECT_EQ(servers->world().joins[0]["rn"], "李明");
    }

    // Refused in turn: an activity that does not exist, no activity id, an empty name and an empty
    // phone.
    const std::pair<const char*, const char*> refused[] = {
        {"uid=demo@qirv.cn&id=999&rn=x&phone=1&remark=&", "活动不存在"},
        {"uid=demo@qirv.cn&rn=x&phone=1&remark=&", "活动不存在"},
        {"uid=demo@qirv.cn&id=41&rn=&phone=1&remark=&", "请输入您的姓名"},
        {"uid=demo@qirv.cn&id=41&rn=x&phone=&remark=&", "请输入您的手机号码"},
    };
    for (const auto& [query, msg] : refused) {
        SCOPED_TRACE(query);
        EXPECT_EQ(app("joinact", query).json(), nlohmann::json({{"status", 0}, {"msg", msg}}));
    }
}

TEST_F(AppServer, APublishedActivityLeadsThePersonalList) {
    const std::string jpeg = demo::jpegPicture("activity", 100);
    // The picture travels as base64, which is percent-encoded because base64 text may contain '+',
    // '/' and '=', which have meanings in a query.
    const std::string encoded = base64(jpeg);
    const std::string query = "&actmode=1&adr=" + demo::percentEncode("图书馆") + "&commmode=13&content=" +
                              demo::percentEncode("一起复习") + "&dtime=" + demo::percentEncode(fill("{YN}-01-05 09:30:00")) +
                              "&pic=" + demo::percentEncode(encoded) + "&title=" + demo::percentEncode("复习小组") +
                              "&uid=zhangwei%40example.com";
    EXPECT_EQ(app("addact", query).json()["status"], 1);
    const nlohmann::json personal = app("acts", "t=1&").json()["data"];
    // Two sample personal activities plus the new one make three, and the newest comes first.
    ASSERT_EQ(personal.size(), 3u);
    EXPECT_TRUE(jsonContains(personal[0], sample(R"J({"title": "复习小组", "founder": "张伟", "acttype": "1",
        "address": "图书馆", "content": "一起复习", "join_nums": "0", "actTime": "{YN}-01-05 09:30",
        "update_time": "2026-12-14 10:00:00"})J")));
    const std::string picture = personal[0]["pic_url"];
    // The served picture must be byte for byte the uploaded one.
    EXPECT_EQ(fetch(servers->appBaseUrl(), picture.substr(servers->appBaseUrl().size() - 1)).body, jpeg);
    // Joinable like any other.
    const std::string id = personal[0]["id"];
    EXPECT_EQ(app("joinact", "uid=demo@qirv.cn&id=" + id + "&rn=x&phone=1&remark=&").json()["status"], 1);

    const std::string future = "&dtime=" + demo::percentEncode(fill("{YN}-01-05 09:30:00"));
    // Each refused case leaves out or spoils one field, so the expected message names the check
    // that fails. A date text that is not a time gets its own message, apart from a time in the
    // past.
    const std::pair<std::string, const char*> refused[] = {
        {"&actmode=1&adr=a&commmode=13&dtime=2026-12-13%2009%3A00%3A00&title=t", "活动时间不能早于当前时间"},
        {"&actmode=1&adr=a&commmode=13&dtime=%E8%AF%B7%E9%80%89%E6%8B%A9&title=t", "请选择活动时间"},
        {"&actmode=1&adr=a&commmode=13" + future + "&title=", "请输入活动名称"},
        {"&actmode=1&adr=&commmode=13" + future + "&title=t", "请输入活动地址"},
        {"&adr=a&commmode=13" + future + "&title=t", "请选择活动类型"},
        {"&actmode=1&adr=a" + future + "&title=t", "请选择活动方式"},
        {"&actmode=1&adr=a&commmode=13" + future + "&pic=AAAA&title=t", "图片数据无效"},
        // A mode without sub-modes takes none.
        {"&actmode=3&adr=a&commmode=13" + future + "&title=t", "请选择活动方式"},
    };
    for (const auto& [q, msg] : refused) {
        SCOPED_TRACE(q);
        EXPECT_EQ(app("addact", q).json(), nlohmann::json({{"status", 0}, {"msg", msg}}));
    }
    // Still three activities, so refused publishes add nothing.
    EXPECT_EQ(app("acts", "t=1&").json()["data"].size(), 3u);
    // Without a sub-mode, without a user and without a photo: published by nobody known, with no picture.
    EXPECT_EQ(app("addact", "&actmode=3&adr=a" + future + "&title=" + demo::percentEncode("随便聊聊")).json()["status"], 1);
    const nlohmann::json latest = app("acts", "t=1&").json()["data"][0];
    EXPECT_EQ(latest["title"], "随便聊聊");
    EXPECT_EQ(latest["founder"], "匿名用户");
    EXPECT_EQ(latest["acttype"], "3");
    EXPECT_EQ(latest["pic_url"], "");
}

// The form's time starts as the moment the form opened; publishing a while later keeps that time, while a
// time further back than the tolerance is still refused.
TEST_F(AppServer, APublishTimeFromTheFormsOwnDefaultIsAccepted) {
    struct Case {
        const char* name;
        std::int64_t secondsBeforeNow;
        int status;
    };
    // The cases subtract this count from a time in seconds, so it is read as a number of seconds.
    const std::int64_t tolerance = demo::AppServer::kPublishTimeTolerance.count();
    const Case cases[] = {
        {"now", 0, 1},
        {"a_minute_ago", 60, 1},
        {"at_the_tolerance", tolerance, 1},
        {"just_past_the_tolerance", tolerance + 1, 0},
        {"yesterday", 24 * 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The moment is written as local time in the form's text format, the form in which the
        // dtime field is sent.
        const std::time_t moment = static_cast<std::time_t>(kNow - c.secondsBeforeNow);
        std::tm local{};
        ::localtime_r(&moment, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        const nlohmann::json reply =
            app("addact", "&actmode=3&adr=a&dtime=" + demo::percentEncode(text) + "&title=t").json();
        EXPECT_EQ(reply["status"], c.status) << reply.dump();
        if (c.status == 0) {
            EXPECT_EQ(reply["msg"], "活动时间不能早于当前时间");
        }
    }
}

TEST_F(AppServer, ListsRefuseUnknownAccountsAndBadArguments) {
    struct Case {
        const char* operation;
        const char* query;
        const char* msg;
    };
    const Case cases[] = {
        {"mymessage", "uid=nobody@qirv.cn&", "用户不存在"},
        {"message", "uid=nobody@qirv.cn&type=1&", "用户不存在"},
        {"collects", "", "用户不存在"},
        {"acts", "", "暂无活动"},
        {"acts", "t=7&", "暂无活动"},
        {"kkkc", "k=&mk=4&", "请输入搜索内容"},
        {"kkkc", "k=%E5%8C%BB&", "没有找到相关课程"},
        {"addfb", "uid=zhangwei@example.com&rn=x&phone=1&content=&", "请输入您要提交的意见和建议"},
        {"addfb", "uid=zhangwei@example.com&rn=&phone=1&content=x&", "请输入您的姓名"},
    };
    // Each refused list reply carries status 0 and only a message, with no data member.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + "?" + c.query);
        EXPECT_EQ(app(c.operation, c.query).json(), nlohmann::json({{"status", 0}, {"msg", c.msg}}));
    }
    // An unknown extra "k" on acts is ignored; kkkc without a month searches every month.
    EXPECT_EQ(app("acts", "t=0&k=2&").json()["data"].size(), 3u);
    // Without mk the search covers every month and finds three courses; with mk=10 it finds two.
    EXPECT_EQ(app("kkkc", "k=%E8%8B%B1%E8%AF%AD&").json()["data"].size(), 3u);
    EXPECT_EQ(app("kkkc", "k=%E8%8B%B1%E8%AF%AD&mk=10&").json()["data"].size(), 2u);
    // Messages of every category when no type is given.
    EXPECT_EQ(app("message", "uid=zhangwei@example.com&").json()["data"].size(), 8u);
}

TEST_F(AppServer, EveryMessageCategoryHasMessagesOfItsType) {
    for (const char* account : {kZhangWei, kDemoAccount}) {
        SCOPED_TRACE(account);
        const nlohmann::json categories = app("mymessage", std::string("uid=") + account + "&").json()["data"];
        ASSERT_GE(categories.size(), 4u);
        std::set<std::string> types;
        for (const auto& category : categories) {
            const std::string type = category["type"];
            types.insert(type);
            const nlohmann::json messages = app("message", std::string("uid=") + account + "&type=" + type + "&").json()["data"];
            ASSERT_FALSE(messages.empty()) << "category " << type;
            for (const auto& message : messages) EXPECT_EQ(message["type"], type);
        }
        // Equal sizes mean no two categories share a type.
        EXPECT_EQ(types.size(), categories.size()) << "one category a type";
    }
    // The sample account's news category holds several messages, newest first.
    const nlohmann::json news = app("message", "uid=zhangwei@example.com&type=1&").json()["data"];
    ASSERT_EQ(news.size(), 3u);
    // Comparing the texts orders the times, since each uptime is fixed-width year-month-day
    // hours:minutes text. Strictly greater means newest first, with no equal stamps.
    EXPECT_GT(news[0]["uptime"].get<std::string>(), news[1]["uptime"].get<std::string>());
    EXPECT_GT(news[1]["uptime"].get<std::string>(), news[2]["uptime"].get<std::string>());
}

TEST_F(AppServer, FeedbackIsRecorded) {
    // The content decodes to a&b=c+d. Here %26 gives '&' and %3D gives '=', while '+' stays a plus
    // sign rather than becoming a space.
    EXPECT_EQ(app("addfb", "uid=demo@qirv.cn&rn=%E6%9D%8E%E6%98%8E&phone=13900139000&content=a%26b%3Dc+d&").json()["status"], 1);
    // The feedback is recorded by the server's threads, so the world is read under its mutex.
    std::lock_guard lock(servers->world().mutex());
    ASSERT_EQ(servers->world().feedback.size(), 1u);
    EXPECT_EQ(servers->world().feedback[0]["content"], "a&b=c+d");
    EXPECT_EQ(servers->world().feedback[0]["rn"], "李明");
}

} // namespace
} // namespace demotest
