#include "community/ActivityPicture.h"

#include "core/HttpHelper.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "net/Url.h"

#include <cstdint>
#include <functional>
#include <map>

namespace ActivityPicture {

namespace {

// The latest request per image view, touched on the main thread only. A delivery whose number is no
// longer the view's latest is dropped.
struct Latest {
    std::weak_ptr<kit::ImageView> view;
    std::uint64_t number = 0;
};
std::map<const kit::ImageView*, Latest>& latest() {
    static std::map<const kit::ImageView*, Latest> requests;
    return requests;
}
std::uint64_t nextNumber = 1;

// Decoded no larger than the image view shows it: a page of large pictures stays small in memory. landed
// gets the picture (or none) on a pool worker, as picture work.
void readPicture(const std::string& picUrl, kit::Size shownIn,
                 std::function<void(std::optional<kit::Image>)> landed) {
    if (!isReadableAddress(picUrl)) {
        landed(std::nullopt);
        return;
    }
    net::fetchContents(picUrl, HttpHelper::timeout(),
                       [shownIn, landed = std::move(landed)](std::optional<std::string> bytes) {
                           if (!bytes) return landed(std::nullopt);
                           landed(kit::Image::decode(kit::Bytes(bytes->begin(), bytes->end()), shownIn));
                       });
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

void show(const std::shared_ptr<kit::ImageView>& view, const std::optional<std::string>& picUrl) {
    if (!view) return;
    kit::assertMainThread("ActivityPicture::show");
    view->image.reset();
    auto& requests = latest();
    // Entries of views that went away are dropped here, so the table never grows with them.
    for (auto it = requests.begin(); it != requests.end();) {
        it = it->second.view.expired() ? requests.erase(it) : std::next(it);
    }
    const std::uint64_t number = nextNumber++;
    const kit::ImageView* key = view.get();
    requests[key] = Latest{view, number};
    const std::string address = picUrl.value_or("");
    const kit::Size shownIn = view->frame().size;
    foundation::Background::run(foundation::Background::Lane::Pictures, [key, number, address, shownIn] {
        readPicture(address, shownIn, [key, number](std::optional<kit::Image> picture) {
            foundation::MainQueue::async(
                [key, number, picture = std::move(picture)]() mutable { deliver(key, number, std::move(picture)); });
        });
    });
}

} // namespace ActivityPicture
