#include "kit/ImageLoader.h"

#include "foundation/Digest.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "net/Transport.h"
#include "net/Url.h"

#include <atomic>

namespace kit {

struct CancelFlag {
    std::atomic<bool> value{false};
};

namespace {

std::atomic<int> g_downloads{0};

struct Fetched {
    std::optional<Image> image;
    // The address gave no picture (as opposed to a fetch cancelled before it asked).
    bool failed = false;
};

// Fetches on the calling (background) thread: the disk cache first, else the network, which also fills the
// disk cache. The picture is decoded for a view of shownIn.
Fetched fetch(const std::string& url, const std::filesystem::path& cacheFile, Size shownIn, const CancelFlag& cancelled) {
    if (auto bytes = foundation::readFile(cacheFile)) {
        if (auto image = Image::decode(Bytes(bytes->begin(), bytes->end()), shownIn)) return {std::move(image)};
    }
    if (cancelled.value) return {};
    net::Request request;
    request.url = url;
    request.timeoutSeconds = 15;
    request.origin = "image";
    ++g_downloads;
    net::Result result = net::Transport::send(request);
    if (!result.ok() || !result.response || result.response->status < 200 || result.response->status >= 300)
        return {std::nullopt, true};
    auto image = Image::decode(Bytes(result.body.begin(), result.body.end()), shownIn);
    if (!image) return {std::nullopt, true};
    std::error_code ec;
    std::filesystem::create_directories(cacheFile.parent_path(), ec);
    foundation::writeFileAtomically(cacheFile, result.body, 0600);
    return {std::move(image)};
}

} // namespace

ImageLoader& ImageLoader::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static ImageLoader& loader = *new ImageLoader;
    return loader;
}

std::filesystem::path ImageLoader::diskCachePath(const std::string& url) {
    return foundation::AppFolders::caches() / "images" / foundation::hex(foundation::md5(url));
}

void ImageLoader::setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                           std::optional<Image> placeholder) {
    assertMainThread("ImageLoader::setImage");
    if (!view) return;
    // A table that reloads while the picture is on its way asks for the same address again: that download
    // goes on rather than a second one starting.
    if (auto it = m_pending.find(view.get()); it != m_pending.end() && it->second.url == url &&
                                              it->second.view.lock() == view) {
        view->image = std::move(placeholder);
        return;
    }
    cancel(*view);
    view->image = std::move(placeholder);
    auto parsed = net::Url::parse(url);
    // Only web addresses are fetched; anything else (a file path, another scheme) keeps the placeholder.
    if (!parsed || !parsed->isHttp() || parsed->host().empty()) return;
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
    pending.cancelled = std::make_shared<CancelFlag>();
    const ImageView* key = view.get();
    m_pending[key] = pending;
    std::uint64_t token = pending.token;
    auto cancelled = pending.cancelled;
    auto cacheFile = diskCachePath(url);
    foundation::Background::run([this, key, token, url, cacheFile, shownIn, cancelled] {
        Fetched fetched = fetch(url, cacheFile, shownIn, *cancelled);
        foundation::MainQueue::async([this, key, token, url, cancelled, fetched = std::move(fetched)]() mutable {
            // A cancelled download (a memory warning) does not refill the memory cache it emptied.
            if (cancelled->value) return;
            deliver(key, token, url, std::move(fetched.image), fetched.failed);
        });
    });
}

void ImageLoader::deliver(const ImageView* key, std::uint64_t token, const std::string& url,
                          std::optional<Image> image, bool failed) {
    if (image) remember(url, *image);
    if (failed) m_failed.insert(url);
    auto it = m_pending.find(key);
    // A newer request for the view, a cancel, or a view that is gone: the picture is not for it any more.
    if (it == m_pending.end() || it->second.token != token) return;
    auto view = it->second.view.lock();
    m_pending.erase(it);
    if (view && image) view->image = std::move(image);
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
    for (const auto& cached : m_recent) out.push_back(cached.url);
    return out;
}

void ImageLoader::forgetFailures() {
    assertMainThread("ImageLoader::forgetFailures");
    m_failed.clear();
}

void ImageLoader::cancel(const ImageView& view) {
    auto it = m_pending.find(&view);
    if (it == m_pending.end()) return;
    it->second.cancelled->value = true;
    m_pending.erase(it);
}

void ImageLoader::cancelAll() {
    assertMainThread("ImageLoader::cancelAll");
    for (auto& [key, pending] : m_pending) pending.cancelled->value = true;
    m_pending.clear();
}

void ImageLoader::clearMemoryCache() {
    assertMainThread("ImageLoader::clearMemoryCache");
    evictTo(0);
}

void ImageLoader::clearDiskCache() {
    std::error_code ec;
    std::filesystem::remove_all(foundation::AppFolders::caches() / "images", ec);
}

std::vector<std::string> ImageLoader::pendingUrls() const {
    std::vector<std::string> out;
    for (const auto& [key, pending] : m_pending) out.push_back(pending.url);
    return out;
}

std::optional<std::string> ImageLoader::pendingUrl(const ImageView& view) const {
    auto it = m_pending.find(&view);
    if (it == m_pending.end()) return std::nullopt;
    return it->second.url;
}

int ImageLoader::downloadCount() const { return g_downloads.load(); }

void ImageLoader::reset() {
    cancelAll();
    evictTo(0);
    m_limit = kDefaultMemoryCacheLimit;
    m_failed.clear();
    g_downloads = 0;
}

} // namespace kit
