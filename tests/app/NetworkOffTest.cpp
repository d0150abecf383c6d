// `network off` holds for every kind of transfer the application makes: a transfer out when the network goes
// off fails as a dropped connection does, one started while it is off fails at once without reaching any
// server, and `network on` brings each back.
#include "AppFixture.h"

#include "core/HttpHelper.h"
#include "kit/Driver.h"
#include "kit/ImageLoader.h"
#include "kit/WebView.h"
#include "net/HttpClient.h"
#include "net/Transport.h"
#include "shell/Outside.h"

#include <functional>
#include <mutex>
#include <optional>

namespace {

using support::Reply;

const char* kindName(net::ErrorKind kind) {
    switch (kind) {
    case net::ErrorKind::ConnectionLost:
        return "connection lost";
    case net::ErrorKind::NotConnected:
        return "no network";
    case net::ErrorKind::Cancelled:
        return "cancelled";
    default:
        return net::toString(kind);
    }
}

// What one transfer came to, as its sender saw it: "ok", a failure's kind, a picture left at its placeholder, a
// payment's result status.
class Outcome {
public:
    void set(std::string what) {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
    }
    std::optional<std::string> get() const {
        std::lock_guard lock(m_mutex);
        return m_what;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_what;
};

class RecordingPage : public kit::WebViewDelegate {
public:
    explicit RecordingPage(Outcome& outcome) : m_outcome(outcome) {}
    void webViewDidFinishLoad(kit::WebView&) override { m_outcome.set("ok"); }
    void didFailLoadWithError(kit::WebView&, const net::Error& error) override { m_outcome.set(kindName(error.kind)); }

private:
    Outcome& m_outcome;
};

class NetworkOffTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        kit::ImageLoader::shared().reset();
        app.reply("/ok.json", Reply::json({{"status", 1}}));
        app.reply("/held.json", Reply::json({{"status", 1}}).held());
        app.reply("/ok.html", Reply::text("<title>页</title><p>正文</p>"));
        app.reply("/held.html", Reply::text("<title>页</title>").held());
        const auto png = kit::Image::filled(2, 2, kit::Color::redColor()).png();
        app.reply("/ok.png", Reply::text(std::string(png.begin(), png.end()), "image/png"));
        app.reply("/held.png", Reply::text(std::string(png.begin(), png.end()), "image/png").held());
        screen = std::make_shared<kit::ViewController>();
        window = std::make_shared<kit::Window>(kit::Application::shared().mainScreenBounds());
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        net::Reachability::shared().reset();
        app.releaseAll();
        kit::ImageLoader::shared().reset();
        AppFixture::TearDown();
    }

    static void setNetwork(bool on) {
        net::Reachability::shared().setNetwork(on ? net::ReachabilityStatus::ViaWiFi
                                                  : net::ReachabilityStatus::NotReachable);
    }

public:
    // The screen the kinds of transfer put their views on, and the driver the payment's answer goes through.
    std::shared_ptr<kit::ViewController> screen;
    std::shared_ptr<kit::Window> window;
    kit::Driver driver;
};

// One kind of transfer: send() starts it for an address and gives back how to read what it came to once
// everything has landed.
using Reader = std::function<std::string()>;
struct Kind {
    const char* name;
    const char* extension;
    std::function<Reader(NetworkOffTest&, const std::string& url)> send;
    // What a transfer cut off by the network going off came to; absent where nothing travels from the
    // application (the payment).
    std::optional<std::string> cutOff;
    std::string offline;
    std::string online;
};

Reader readerOf(const std::shared_ptr<Outcome>& outcome) {
    return [outcome] { return outcome->get().value_or("(nothing)"); };
}

// The application routes the payment service's return address to the payment client, as its delegate does.
class PaymentReturns : public kit::ApplicationDelegate {
public:
    bool openURL(const std::string& url, const std::string&) override {
        services::PaymentClient::shared().processOrderResult(url, nullptr);
        return true;
    }
};

TEST_F(NetworkOffTest, EveryKindOfTransferFailsWithoutANetworkAndComesBackWithIt) {
    const std::vector<Kind> kinds = {
        {"request helper", "json",
         [](NetworkOffTest&, const std::string& url) {
             auto outcome = std::make_shared<Outcome>();
             HttpHelper::get(url + "?", nlohmann::json::object(),
                             [outcome](const HttpHelper::Response&, const std::optional<std::string>&,
                                       const std::optional<net::Error>& error) {
                                 outcome->set(error ? kindName(error->kind) : "ok");
                             });
             return readerOf(outcome);
         },
         "connection lost", "no network", "ok"},
        {"HTTP client", "json",
         [](NetworkOffTest&, const std::string& url) {
             auto outcome = std::make_shared<Outcome>();
             net::HttpClient().GET(
                 url, nlohmann::json::object(), [outcome](const net::HttpReply&) { outcome->set("ok"); },
                 [outcome](const net::HttpFailure& failure) { outcome->set(kindName(failure.error.kind)); });
             return readerOf(outcome);
         },
         "connection lost", "no network", "ok"},
        // A picture that could not come for want of a network is not remembered as failed: it comes when asked
        // again once the network is back.
        {"picture", "png",
         [](NetworkOffTest& t, const std::string& url) -> Reader {
             auto view = std::make_shared<kit::ImageView>();
             view->setFrame({0, 0, 20, 20});
             t.screen->view().addSubview(view);
             kit::ImageLoader::shared().setImage(view, url, kit::Image::named("aio_image_fail"));
             return [view, url] {
                 if (view->image && view->image->hasPixels()) return std::string("ok");
                 return std::string(kit::ImageLoader::shared().hasFailed(url) ? "failed" : "placeholder");
             };
         },
         "placeholder", "placeholder", "ok"},
        {"web page", "html",
         [](NetworkOffTest& t, const std::string& url) -> Reader {
             auto outcome = std::make_shared<Outcome>();
             auto page = std::make_shared<RecordingPage>(*outcome);
             auto web = std::make_shared<kit::WebView>(t.screen->view().bounds());
             web->delegate = page.get();
             t.screen->view().addSubview(web);
             web->loadRequest(*net::Url::parse(url));
             return [outcome, page, web] { return outcome->get().value_or("(nothing)"); };
         },
         "connection lost", "no network", "ok"},
        // The payment service is reached over the network too: without one the person's answer never reaches
        // it (the desk is not asked) and the application hears the service's network error.
        {"payment", "",
         [](NetworkOffTest& t, const std::string&) -> Reader {
             auto outcome = std::make_shared<Outcome>();
             auto desk = std::make_shared<int>(0);
             services::PaymentClient::shared().pay("order", "Korvel", [outcome](const nlohmann::json& result) {
                 outcome->set(result.value("resultStatus", ""));
             });
             auto answers = shell::outsideAnswers(t.driver, [desk](const services::PaymentClient::Request& request,
                                                                   const std::string& code,
                                                                   std::function<void(shell::DeskAnswer)> answered) {
                 ++*desk;
                 shell::DeskAnswer answer;
                 answer.returnUrl = services::PaymentClient::resultUrl(request.scheme, "safepay", code);
                 answered(answer);
             });
             answers.pay("9000");
             return [outcome, desk] {
                 return outcome->get().value_or("(nothing)") + (*desk ? "" : " (the service never asked)");
             };
         },
         std::nullopt, "6002 (the service never asked)", "9000"},
    };
    kit::Application::shared().setDelegate(std::make_shared<PaymentReturns>());

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string ext = kind.extension;
        const auto read = [](const Reader& reader) {
            EXPECT_TRUE(foundation::Background::settle(30));
            return reader();
        };

        if (kind.cutOff) {
            const std::size_t held = app.held().size();
            const Reader cut = kind.send(*this, app.url("held." + ext));
            ASSERT_TRUE(app.waitForHeld(held + 1));
            setNetwork(false);
            EXPECT_EQ(read(cut), *kind.cutOff) << "out when the network went off";
        }

        setNetwork(false);
        const std::size_t before = app.requestCount();
        const Reader offline = kind.send(*this, app.url("ok." + ext));
        EXPECT_EQ(read(offline), kind.offline) << "sent while the network is off";
        EXPECT_EQ(app.requestCount(), before) << "nothing reached the server";

        setNetwork(true);
        const Reader online = kind.send(*this, app.url("ok." + ext));
        EXPECT_EQ(read(online), kind.online) << "sent once the network is back";
    }
}

} // namespace
