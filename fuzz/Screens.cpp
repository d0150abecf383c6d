#include "Entries.h"

#include "app/AppDelegate.h"
#include "app/LoginViewController.h"
#include "core/Config.h"
#include "core/MyMD5.h"
#include "core/UserModel.h"
#include "exam/MySeatListViewController.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "kit/TableView.h"
#include "net/Reachability.h"
#include "net/Transport.h"
#include "orders/OrderCells.h"
#include "orders/OrdersController.h"
#include "orders/sorderViewController.h"

#include <memory>
#include <mutex>
#include <string>

// Each built screen's reply handling, fed the input as the body of every reply through the request
// helper's own completion path: the transport seam answers without any socket. The launched application
// with a signed-in candidate and an open ordering season; per input the seat list, the order list (and a
// delete of its first order when one shows), the order form's name lookup and submission, and a silent
// login (with its avatar fetch, which gets the same bytes).
namespace fuzzing {

namespace {

constexpr const char* kEmail = "zhangwei@example.com";
constexpr const char* kTicket = "010116100123";

// Answers every request with the body set last; nothing leaves the process.
class ReplyingTransport : public net::Transport {
public:
    void setBody(std::string body) {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
    }
    net::Result perform(const net::Request& request) override {
        net::Result result;
        net::Response response;
        response.status = 200;
        response.url = request.url;
        response.contentType = "application/json;charset=UTF-8";
        result.response = std::move(response);
        std::lock_guard lock(m_mutex);
        result.body = m_body;
        return result;
    }

private:
    std::mutex m_mutex;
    std::string m_body;
};

struct World {
    std::shared_ptr<ReplyingTransport> transport = std::make_shared<ReplyingTransport>();
    std::shared_ptr<AppDelegate> delegate;
    std::string passwordHash = MyMD5::stringFromMD5("123456");
};

void storeUser(const World& world) {
    UserModel user;
    user.email = kEmail;
    user.uk = "UK1";
    user.pw_MD5 = world.passwordHash;
    user.zkzh = kTicket;
    user.save();
}

// Until no request is in flight and the main queue is empty; a reply not handled within a minute is a hang.
void settle() {
    if (!foundation::Background::settle(60)) fail("a reply was never handled");
    foundation::RunLoop::main().runUntilIdle();
}

World& world() {
    static World* made = [] {
        auto* w = new World();
        net::Transport::setShared(w->transport);
        Config::shared().load(std::filesystem::path(QIRV_SOURCE_RESOURCES) / "Settings.json");
        // Never contacted: the transport above answers everything.
        Config::shared().setExamBase("http://127.0.0.1:9/");
        Config::shared().setAppBase("http://127.0.0.1:9/");
        const auto documents = foundation::AppFolders::documents();
        foundation::PropertyList::writeDictionary(documents / "init.json",
                                                  {{"status", 1}, {"vc", 13.0}, {"tips", "报考尚未开始"}});
        foundation::writeFileAtomically(
            documents / "data.json",
            R"j({"subject":[{"kmdm":"00015","kmmc":"英语(二)","ksjd":1}],"area":[{"dqmc":"广州市","dqdm":"4401",)j"
            R"j("children":[{"dqmc":"越秀区","dqdm":"440104"}]}]})j");
        storeUser(*w);
        w->transport->setBody(R"({"status":1,"vc":13,"tips":"报考尚未开始"})");
        w->delegate = AppDelegate::launchApplication();
        settle();
        kit::Driver driver;
        driver.selectTab(1);
        settle();
        kit::modals::reset();
        return w;
    }();
    return *made;
}

void closeEverything(World& w) {
    settle();
    kit::modals::reset();
    kit::Hud::resetShared();
    if (w.delegate->_nav) w.delegate->_nav->popToRootViewControllerAnimated(false);
    settle();
    kit::modals::reset();
}

} // namespace

int screens(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    World& w = world();
    storeUser(w);
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
    w.transport->setBody(std::string(reinterpret_cast<const char*>(data), size));
    auto& navigation = *w.delegate->_nav;

    // The seat list.
    navigation.pushViewController(kit::Storyboard::named("Activity")->instantiate<MySeatListViewController>("MySeat"),
                                  false);
    closeEverything(w);

    // The order list, and the delete of its first order.
    auto list = kit::Storyboard::named("OrdersBody")->instantiate<OrdersController>("Orders");
    navigation.pushViewController(list, false);
    settle();
    if (list->tableView && list->tableView->numberOfSections() > 0 && list->tableView->numberOfRowsInSection(0) > 0) {
        list->tableView->scrollToRowAtIndexPath({0, 0});
        auto cell = std::dynamic_pointer_cast<FirstCell>(list->tableView->cellForRowAtIndexPath({0, 0}));
        if (auto button = cell ? cell->delBtn.lock() : nullptr) {
            kit::modals::reset();
            button->sendActions(kit::ControlEvent::TouchUpInside);
        }
    }
    list.reset();
    closeEverything(w);

    // The order form: the name lookup of a ticket, then a submission.
    auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(navigation.viewControllers().front());
    auto form = tabs ? std::dynamic_pointer_cast<sorderViewController>(tabs->viewControllers().at(1)) : nullptr;
    if (form && form->textfield) {
        form->textfield->setText(kTicket);
        form->requestzkzxm({{"uk", "UK1"}, {"zkzh", kTicket}});
        settle();
        form->click = false;
        form->requestOrder({{"uk", "UK1"}, {"uid", kEmail}, {"zkzh", kTicket}, {"pt", 2}});
        closeEverything(w);
        form->click = false;
    }

    // The silent login with the stored hash; an accepted one fetches the avatar it names.
    auto login = std::make_shared<LoginViewController>();
    login->checkLoginWithUid(kEmail, w.passwordHash, true);
    login.reset();
    closeEverything(w);
    return 0;
}

} // namespace fuzzing
