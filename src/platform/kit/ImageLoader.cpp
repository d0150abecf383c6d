#include "kit/ImageLoader.h"

#include "kit/ImageDiskCache.h"
#include "kit/PictureLane.h"

#include "foundation/RunLoop.h"
#include "kit/ViewController.h"
#include "net/Reachability.h"
#include "net/Transport.h"
#include "net/Url.h"

#include <atomic>
#include <functional>
#include <span>

namespace kit {

// A request's hold on its download: called off, the transfer ends at once and gives its picture turn away.
struct CancelFlag : net::Cancellation {};

namespace {

std::atomic<int> g_downloads{0};
std::atomic<int> g_decodes{0};

struct Fetched {
    std::optional<Image> image;
    // The address gave no picture (as opposed to a fetch called off or cut short for want of a network).
    bool failed = false;
};

using Landed = std::function<void(Fetched)>;

// The bytes decoded on the picture lane for a view of shownIn, unless the fetch is called off first (then, or
// when it is called off between the picture's rows, no picture). then gets the picture on a pool worker, with
// the bytes (for the disk cache).
void decodeOnLane(std::string bytes, Size shownIn, const std::shared_ptr<CancelFlag>& cancelled,
                  std::function<void(std::optional<Image>, const std::string&)> then) {
    auto body = std::make_shared<const std::string>(std::move(bytes));
    auto image = std::make_shared<std::optional<Image>>();
    PictureLane::run(
        PictureLane::Kind::ServerPicture,
        [body, shownIn, cancelled, image] {
            if (cancelled->isCancelled()) return;
            ++g_decodes;
            const DecodeBounds bounds{PictureLane::processorSeconds(PictureLane::Kind::ServerPicture),
                                      [cancelled] { return cancelled->isCancelled(); },
                                      {}};
            *image = Image::decode(bytesOf(*body), shownIn, bounds);
        },
        [body, image, then = std::move(then)] { then(std::move(*image), *body); });
}

// Runs as picture work on the pool: the transfer waits on the network thread; its reply is decoded on the
// picture lane, and a good picture also fills the disk cache.
void download(const std::string& url, const std::filesystem::path& cacheFile, Size shownIn,
              const std::shared_ptr<CancelFlag>& cancelled, Landed landed) {
    net::Request request;
    request.url = url;
    request.timeoutSeconds = 15;
    request.origin = "image";
    request.cancellation = cancelled;
    ++g_downloads;
    net::Transport::begin(request, [cacheFile, shownIn, cancelled, landed = std::move(landed)](net::Result result) {
        // Called off (its screen left, its view asked for another address), or cut short for want of a
        // network: the address is not to blame, and is asked again once the network is back.
        if (result.error &&
            (result.error->kind == net::ErrorKind::Cancelled || result.error->kind == net::ErrorKind::NotConnected ||
             net::Reachability::shared().network() == net::ReachabilityStatus::NotReachable)) {
            landed({});
            return;
        }
        if (!result.ok() || !result.response || result.response->status < 200 || result.response->status >= 300) {
            landed({std::nullopt, true});
            return;
        }
        decodeOnLane(std::move(result.body), shownIn, cancelled,
                     [cacheFile, cancelled, landed](std::optional<Image> image, const std::string& body) {
                         if (image) ImageDiskCache::shared()->write(cacheFile, body);
                         // A decode called off says nothing of the address.
                         landed({std::move(image), !image && !cancelled->isCancelled()});
                     });
    });
}

// Runs as picture work on the pool: the disk cache first, else a download. landed gets the outcome on a pool
// worker.
void fetchPicture(const std::string& url, const std::filesystem::path& cacheFile, Size shownIn,
                  const std::shared_ptr<CancelFlag>& cancelled, Landed landed) {
    if (cancelled->isCancelled()) {
        landed({});
        return;
    }
    if (auto bytes = ImageDiskCache::shared()->read(cacheFile)) {
        decodeOnLane(std::move(*bytes), shownIn, cancelled,
                     [url, cacheFile, shownIn, cancelled, landed](std::optional<Image> image, const std::string&) {
                         if (image) {
                             landed({std::move(image)});
                         } else if (cancelled->isCancelled()) {
                             landed({});
                         } else {
                             download(url, cacheFile, shownIn, cancelled, landed);
                         }
                     });
        return;
    }
    download(url, cacheFile, shownIn, cancelled, std::move(landed));
}

// Whether screen is the controller itself or one of the screens it holds (its children, theirs, ...).
bool isWithin(const ViewController* controller, const ViewController& screen) {
    for (const ViewController* c = controller; c; c = c->parentViewController())
        if (c == &screen) return true;
    return false;
}

// The screen a view shows on now: the controller of the nearest root view above it; empty while it is in no
// screen's view (a cell before its table places it, or after it scrolled out).
std::weak_ptr<ViewController> screenOf(const View& view) {
    ViewController* controller = view.nearestController();
    if (!controller) return {};
    return std::static_pointer_cast<ViewController>(controller->weak_from_this().lock());
}

} // namespace

ImageLoader& ImageLoader::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static ImageLoader& loader = *new ImageLoader;
    return loader;
}

std::filesystem::path ImageLoader::diskCachePath(const std::string& url) {
    return ImageDiskCache::fileFor(url);
}

void ImageLoader::setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                           std::optional<Image> placeholder) {
    assertMainThread("ImageLoader::setImage");
    if (!view) return;
    // A table that reloads while the picture is on its way asks for the same address again: that download
    // goes on rather than a second one starting.
    if (auto it = m_pending.find(view.get());
        it != m_pending.end() && it->second.url == url && it->second.view.lock() == view) {
        view->image = std::move(placeholder);
        return;
    }
    cancel(*view);
    view->image = std::move(placeholder);
    auto parsed = net::Url::parse(url);
    // Only web addresses are fetched; anything else (a file path, another scheme) keeps the placeholder.
    if (!parsed || !parsed->isHttp() || parsed->host().empty()) return;
    request(view, url);
}

void ImageLoader::request(const std::shared_ptr<ImageView>& view, const std::string& url) {
    if (m_failed.count(url)) return;
    const Size shownIn = view->frame().size;
    if (auto hit = m_memory.find(url); hit != m_memory.end() && hit->second->image.covers(shownIn)) {
        m_recent.splice(m_recent.begin(), m_recent, hit->second);
        view->image = hit->second->image;
        return;
    }
    Pending pending;
    pending.view = view;
    pending.url = url;
    pending.token = m_nextToken++;
    pending.screen = screenOf(*view);
    const ImageView* key = view.get();
    // A reply that lands after its screen left still fills the screen's rows: their pictures wait, parked, until
    // the screen shows again, rather than take the turns of the screen on display.
    if (auto owner = pending.screen.lock(); owner && owner->hasLeftDisplay()) {
        m_parked[key] = std::move(pending);
        return;
    }
    pending.fetch = join(key, url, shownIn);
    const bool placed = !pending.screen.expired();
    const std::uint64_t token = pending.token;
    m_pending[key] = std::move(pending);
    // A cell gets its picture before its table places it: its screen is known once this turn is over (and when
    // that screen has left the display, the request is parked and the fetch called off unless another view waits
    // for it).
    if (placed) return;
    foundation::RunLoop::main().post([this, key, token] {
        auto it = m_pending.find(key);
        if (it == m_pending.end() || it->second.token != token) return;
        if (auto laid = it->second.view.lock()) it->second.screen = screenOf(*laid);
        if (auto owner = it->second.screen.lock(); owner && owner->hasLeftDisplay()) {
            std::vector<std::shared_ptr<net::Cancellation>> calledOff;
            leave(key, it->second, calledOff);
            m_parked[key] = std::move(it->second);
            m_pending.erase(it);
            net::Cancellation::cancelTogether(calledOff);
        }
    });
}

std::uint64_t ImageLoader::join(const ImageView* key, const std::string& url, Size shownIn) {
    for (auto& [id, fetch] : m_fetches) {
        if (fetch.url != url || fetch.cancelled->isCancelled()) continue;
        // A picture decoded for a smaller view would show blurred in this one: that view gets its own.
        const auto sized = [](Size size) { return size.width > 0 && size.height > 0; };
        const bool covers = !sized(fetch.shownIn) || (sized(shownIn) && fetch.shownIn.width >= shownIn.width &&
                                                      fetch.shownIn.height >= shownIn.height);
        if (!covers) continue;
        fetch.waiting.insert(key);
        return id;
    }
    const std::uint64_t id = m_nextFetch++;
    Fetch& fetch = m_fetches[id];
    fetch.url = url;
    fetch.shownIn = shownIn;
    fetch.cancelled = std::make_shared<CancelFlag>();
    fetch.waiting.insert(key);
    auto cancelled = fetch.cancelled;
    Landed landed = [this, id, cancelled](Fetched fetched) {
        foundation::MainQueue::async([this, id, cancelled, fetched = std::move(fetched)]() mutable {
            // A fetch called off (a memory warning, no view waiting) does not refill the memory cache.
            if (cancelled->isCancelled()) return;
            this->landed(id, std::move(fetched.image), fetched.failed);
        });
    };
    foundation::Background::run(
        foundation::Background::Lane::Pictures,
        [url, cacheFile = diskCachePath(url), shownIn, cancelled, landed = std::move(landed)]() mutable {
            fetchPicture(url, cacheFile, shownIn, cancelled, std::move(landed));
        });
    return id;
}

void ImageLoader::leave(const ImageView* key, Pending& pending,
                        std::vector<std::shared_ptr<net::Cancellation>>& calledOff) {
    auto it = m_fetches.find(pending.fetch);
    pending.fetch = 0;
    if (it == m_fetches.end()) return;
    it->second.waiting.erase(key);
    if (!it->second.waiting.empty()) return;
    calledOff.push_back(it->second.cancelled);
    m_fetches.erase(it);
}

void ImageLoader::landed(std::uint64_t id, std::optional<Image> image, bool failed) {
    auto fetch = m_fetches.find(id);
    if (fetch == m_fetches.end()) return;
    const std::string url = fetch->second.url;
    const std::set<const ImageView*> waiting = std::move(fetch->second.waiting);
    m_fetches.erase(fetch);
    if (image) remember(url, *image);
    if (failed) m_failed.insert(url);
    for (const ImageView* key : waiting) {
        auto it = m_pending.find(key);
        // A newer request for the view, a cancel, or a view that is gone: the picture is not for it any more.
        if (it == m_pending.end() || it->second.fetch != id) continue;
        auto view = it->second.view.lock();
        m_pending.erase(it);
        if (view && image) view->image = image;
    }
}

void ImageLoader::remember(const std::string& url, Image image) {
    if (auto old = m_memory.find(url); old != m_memory.end()) {
        m_bytes -= old->second->image.byteCount();
        m_recent.erase(old->second);
        m_memory.erase(old);
    }
    // A picture larger than the whole cache is not kept: it would push out everything and then itself.
    if (image.byteCount() > m_limit) return;
    m_bytes += image.byteCount();
    m_recent.push_front(Cached{url, std::move(image)});
    m_memory[url] = m_recent.begin();
    evictTo(m_limit);
}

void ImageLoader::evictTo(std::size_t bytes) {
    while (m_bytes > bytes && !m_recent.empty()) {
        m_bytes -= m_recent.back().image.byteCount();
        m_memory.erase(m_recent.back().url);
        m_recent.pop_back();
    }
}

void ImageLoader::setMemoryCacheLimit(std::size_t bytes) {
    assertMainThread("ImageLoader::setMemoryCacheLimit");
    m_limit = bytes;
    evictTo(m_limit);
}

std::vector<std::string> ImageLoader::memoryCacheUrls() const {
    std::vector<std::string> out;
    for (const auto& cached : m_recent)
        out.push_back(cached.url);
    return out;
}

void ImageLoader::forgetFailures() {
    assertMainThread("ImageLoader::forgetFailures");
    m_failed.clear();
}

void ImageLoader::cancel(const ImageView& view) {
    m_parked.erase(&view);
    auto it = m_pending.find(&view);
    if (it == m_pending.end()) return;
    std::vector<std::shared_ptr<net::Cancellation>> calledOff;
    leave(&view, it->second, calledOff);
    m_pending.erase(it);
    net::Cancellation::cancelTogether(calledOff);
}

void ImageLoader::cancelAll() {
    assertMainThread("ImageLoader::cancelAll");
    std::vector<std::shared_ptr<net::Cancellation>> transfers;
    for (auto& [id, fetch] : m_fetches)
        transfers.push_back(fetch.cancelled);
    net::Cancellation::cancelTogether(transfers);
    m_fetches.clear();
    m_pending.clear();
    m_parked.clear();
}

void ImageLoader::screenWillDisappear(const ViewController& screen) {
    assertMainThread("ImageLoader::screenWillDisappear");
    std::vector<std::shared_ptr<net::Cancellation>> transfers;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& pending = it->second;
        auto view = pending.view.lock();
        // A view still placed says where it is now; one that left its table keeps the screen it was last on.
        if (view && view->nearestController()) pending.screen = screenOf(*view);
        auto owner = pending.screen.lock();
        if (!view || !owner || !isWithin(owner.get(), screen)) {
            ++it;
            continue;
        }
        leave(it->first, pending, transfers);
        m_parked[it->first] = std::move(pending);
        it = m_pending.erase(it);
    }
    net::Cancellation::cancelTogether(transfers);
}

void ImageLoader::screenDidAppear(const ViewController& screen) {
    assertMainThread("ImageLoader::screenDidAppear");
    std::vector<std::pair<std::shared_ptr<ImageView>, std::string>> again;
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        Pending& parked = it->second;
        auto view = parked.view.lock();
        if (view && view->nearestController()) parked.screen = screenOf(*view);
        auto owner = parked.screen.lock();
        if (!view || !owner) {
            it = m_parked.erase(it);
            continue;
        }
        // A screen further down a navigation stack stays parked until it is on top again.
        if (!isWithin(owner.get(), screen) || !owner->isAppearing()) {
            ++it;
            continue;
        }
        again.emplace_back(std::move(view), std::move(parked.url));
        it = m_parked.erase(it);
    }
    for (auto& [view, url] : again)
        request(view, url);
}

void ImageLoader::clearMemoryCache() {
    assertMainThread("ImageLoader::clearMemoryCache");
    evictTo(0);
}

void ImageLoader::clearDiskCache() {
    ImageDiskCache::shared()->clear();
}

std::vector<std::string> ImageLoader::pendingUrls() const {
    std::vector<std::string> out;
    for (const auto& [key, pending] : m_pending)
        out.push_back(pending.url);
    return out;
}

std::vector<std::string> ImageLoader::parkedUrls() const {
    std::vector<std::string> out;
    for (const auto& [key, parked] : m_parked)
        out.push_back(parked.url);
    return out;
}

std::optional<std::string> ImageLoader::pendingUrl(const ImageView& view) const {
    auto it = m_pending.find(&view);
    if (it == m_pending.end()) return std::nullopt;
    return it->second.url;
}

int ImageLoader::downloadCount() const {
    return g_downloads.load();
}

int ImageLoader::decodeCount() const {
    return g_decodes.load();
}

void ImageLoader::reset() {
    cancelAll();
    evictTo(0);
    m_limit = kDefaultMemoryCacheLimit;
    m_failed.clear();
    g_downloads = 0;
    g_decodes = 0;
}

} // namespace kit
