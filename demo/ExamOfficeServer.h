#pragma once

#include "demo/HttpServerBase.h"
#include "demo/World.h"

#include <memory>
#include <string>
#include <vector>

namespace demo {

// The exam office: "/kvt/appAction_<operation>.action" for the fifteen operations the application sends, the
// payment notification "checkPay", and the avatars under "/kvt/upload/head/". Every reply goes out as
// "text/html;charset=UTF-8", as the real office sends it (two of the application's screens insist on it).
class ExamOfficeServer : public HttpServerBase {
public:
    // The fifteen operations the application sends, then "checkPay".
    static const std::vector<std::string>& operations();

    ExamOfficeServer();
    ~ExamOfficeServer() override;

    void setWorld(std::shared_ptr<World> world);
    World& world() { return *m_world; }
    // The key that payment notifications are signed with (shared with the payment service).
    void setNotificationKey(std::string key);

protected:
    std::string operationFor(const std::string& path) const override;
    Reply handle(const RecordedRequest& request) override;
    std::string jsonContentType() const override;
    std::string wrongContentType() const override;
    std::pair<int, std::string> refusalFor(const std::string& operation) const override;

private:
    // The answer to a request, made holding the world's mutex.
    Reply answer(const RecordedRequest& r);
    Json getLogin(const RecordedRequest& r);
    Json registerAccount(const RecordedRequest& r);
    Json findPasswordMail(const RecordedRequest& r);
    Json savePicture(const RecordedRequest& r);
    Json updatePassword(const RecordedRequest& r);
    Json updateData(const RecordedRequest& r);
    Json querySeat(const RecordedRequest& r);
    Json queryScore(const RecordedRequest& r);
    Json queryMajors(const RecordedRequest& r);
    Json queryCourses(const RecordedRequest& r);
    Json queryCandidateName(const RecordedRequest& r);
    Json createPaymentOrder(const RecordedRequest& r);
    Json paymentOrderList(const RecordedRequest& r);
    Json paymentOrderRecords(const RecordedRequest& r);
    Json deletePaymentOrder(const RecordedRequest& r);
    Reply checkPay(const RecordedRequest& r);
    Reply avatar(const RecordedRequest& r);

    // The account named by "uid" whose key is "uk"; nothing when either does not match.
    Json* signedInUser(const RecordedRequest& r);

    std::shared_ptr<World> m_world;
    std::string m_notificationKey;
};

} // namespace demo
