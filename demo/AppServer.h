#pragma once

#include "demo/HttpServerBase.h"
#include "demo/World.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace demo {

// The application server: "/api/app2/<operation>" (JSON as "application/json;charset=UTF-8"; "about" is a web
// page), the data document at "/static/data.json", news articles at "/news/<id>.html", pictures under
// "/uploads/" and the media files the articles link to under "/media/".
class AppServer : public HttpServerBase {
public:
    // Every "api/app2" operation, "init" and "about" included.
    static const std::vector<std::string>& operations();
    // How far before now a published activity's time may lie: the form's own default is the moment it opened.
    static constexpr std::chrono::seconds kPublishTimeTolerance{30 * 60};

    AppServer();
    ~AppServer() override;

    void setWorld(std::shared_ptr<World> world);
    World& world() { return *m_world; }

protected:
    std::string operationFor(const std::string& path) const override;
    Reply handle(const RecordedRequest& request) override;
    std::string jsonContentType() const override;
    std::string wrongContentType() const override;
    std::pair<int, std::string> refusalFor(const std::string& operation) const override;

private:
    // The answer to a request, made holding the world's mutex.
    Reply answer(const RecordedRequest& r);
    Json plans();
    Json addPlan(const RecordedRequest& r);
    Json openCourses(const RecordedRequest& r);
    Json newsPage(const RecordedRequest& r);
    Json activities(const RecordedRequest& r);
    Json joinActivity(const RecordedRequest& r);
    Json addActivity(const RecordedRequest& r);
    Json messageCategories(const RecordedRequest& r);
    Json messagesOf(const RecordedRequest& r);
    Json favourites(const RecordedRequest& r);
    Json addFavourite(const RecordedRequest& r);
    Json addFeedback(const RecordedRequest& r);
    Reply aboutPage();
    Reply articlePage(const RecordedRequest& r);
    Reply picture(const RecordedRequest& r);

    std::shared_ptr<World> m_world;
};

} // namespace demo
