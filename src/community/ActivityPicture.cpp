#include "community/ActivityPicture.h"

#include "core/HttpHelper.h"
#include "foundation/RunLoop.h"
#include "kit/PictureLane.h"
#include "kit/ViewController.h"
#include "net/HttpClient.h"
#include "net/Url.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace ActivityPicture {

namespace {

// The latest request per image view, touched on the main thread only. A delivery whose number is no
// longer the view's latest is dropped.
struct Latest {
    std::weak_ptr<kit::ImageView> view;
    std::uint64_t number = 0;
    std::string address;
    std::shared_ptr<net::Cancellation> cancellation;
    std::weak_ptr<const kit::ViewController> screen;
    // Called off while its screen is off the display, to be read again when it shows.
    bool kept = false;
};
std::map<const kit::ImageView*, Latest>& latest() {
    static std::map<const kit::ImageView*, Latest> requests;
    return requests;
}
std::uint64_t nextNumber = 1;

// Decoded no larger than the image view shows it, on the picture lane and within its processor time: a page of
// large pictures stays small in memory, and a read called off is not decoded (nor decoded further). landed
// gets the picture (or none) on a pool worker, as picture work.
void readPicture(const std::string& picUrl, kit::Size shownIn, std::shared_ptr<net::Cancellation> cancellation,
                 std::function<void(std::optional<kit::Image>)> landed) {
    if (!isReadableAddress(picUrl)) {
        landed(std::nullopt);
        return;
    }
    net::fetchContents(
        picUrl, HttpHelper::timeout(),
        [shownIn, cancellation, landed = std::move(landed)](std::optional<std::string> bytes) {
            if (!bytes) return landed(std::nullopt);
            auto body = std::make_shared<const std::string>(std::move(*bytes));
            auto picture = std::make_shared<std::optional<kit::Image>>();
            kit::PictureLane::run(
                kit::PictureLane::Kind::ServerPicture,
                [body, picture, shownIn, cancellation] {
                    if (cancellation->isCancelled()) return;
                    const kit::DecodeBounds bounds{
                        kit::PictureLane::processorSeconds(kit::PictureLane::Kind::ServerPicture),
                        [cancellation] { return cancellation->isCancelled(); },
                        {}};
                    *picture = kit::Image::decode(kit::bytesOf(*body), shownIn, bounds);
                },
                [picture, landed] { landed(std::move(*picture)); });
        },
        cancellation);
}

bool isOf(const Latest& request, const kit::ViewController& screen) {
    return request.screen.lock().get() == &screen;
}

void deliver(const kit::ImageView* key, std::uint64_t number, std::optional<kit::Image> picture) {
    auto& requests = latest();
    auto it = requests.find(key);
    if (it == requests.end() || it->second.number != number) return;
    auto view = it->second.view.lock();
    requests.erase(it);
    if (!view) return;
    view->image = picture ? std::move(picture) : kit::Image::named(failedImageName);
}

} // namespace

bool isReadableAddress(const std::string& picUrl) {
    auto url = net::Url::parse(picUrl);
    return url && url->isHttp() && url->hasAuthority() && !url->host().empty();
}

void show(const std::shared_ptr<kit::ImageView>& view, const std::optional<std::string>& picUrl,
          const kit::ViewController* screen) {
    if (!view) return;
    kit::assertMainThread("ActivityPicture::show");
    view->image.reset();
    auto& requests = latest();
    // Entries of views that went away are dropped here, so the table never grows with them.
    for (auto it = requests.begin(); it != requests.end();) {
        it = it->second.view.expired() ? requests.erase(it) : std::next(it);
    }
    const kit::ImageView* key = view.get();
    // The read the view no longer shows holds no picture turn and no connection.
    if (auto earlier = requests.find(key); earlier != requests.end() && earlier->second.cancellation)
        earlier->second.cancellation->cancel();
    const std::uint64_t number = nextNumber++;
    Latest& request = requests[key];
    request = Latest{};
    request.view = view;
    request.number = number;
    request.address = picUrl.value_or("");
    request.cancellation = std::make_shared<net::Cancellation>();
    if (screen) request.screen = std::static_pointer_cast<const kit::ViewController>(screen->weak_from_this().lock());
    // A reply that lands after its screen left fills the rows all the same: their pictures wait for it to show.
    if (screen && screen->hasLeftDisplay()) {
        request.kept = true;
        return;
    }
    const kit::Size shownIn = view->frame().size;
    foundation::Background::run(foundation::Background::Lane::Pictures, [key, number, address = request.address,
                                                                         shownIn, cancellation = request.cancellation] {
        readPicture(address, shownIn, cancellation, [key, number](std::optional<kit::Image> picture) {
            foundation::MainQueue::async(
                [key, number, picture = std::move(picture)]() mutable { deliver(key, number, std::move(picture)); });
        });
    });
}

void screenLeaves(const kit::ViewController& screen) {
    kit::assertMainThread("ActivityPicture::screenLeaves");
    std::vector<std::shared_ptr<net::Cancellation>> reads;
    for (auto& [key, request] : latest()) {
        if (request.kept || request.view.expired() || !isOf(request, screen)) continue;
        request.kept = true;
        reads.push_back(request.cancellation);
    }
    // Together, so that a read of this screen still waiting for its turn never takes the turn of another.
    net::Cancellation::cancelTogether(reads);
}

void screenShows(const kit::ViewController& screen) {
    kit::assertMainThread("ActivityPicture::screenShows");
    std::vector<std::pair<std::shared_ptr<kit::ImageView>, std::string>> again;
    for (auto& [key, request] : latest()) {
        if (!request.kept || !isOf(request, screen)) continue;
        if (auto view = request.view.lock()) again.emplace_back(std::move(view), request.address);
    }
    for (auto& [view, address] : again)
        show(view, address, &screen);
}

} // namespace ActivityPicture
