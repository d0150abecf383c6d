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

// Fetches on the calling (background) thread: the disk cache first, else the network, which also fills the
// disk cache. Nothing when the address gives no picture.
std::optional<Image> fetch(const std::string& url, const std::filesystem::path& cacheFile, const CancelFlag& cancelled) {
    if (auto bytes = foundation::readFile(cacheFile)) {
        if (auto image = Image::decode(Bytes(bytes->begin(), bytes->end()))) return image;
    }
    if (cancelled.value) return std::nullopt;
    net::Request request;
    request.url = url;
    request.timeoutSeconds = 15;
    request.origin = "image";
    ++g_downloads;
    net::Result result = net::Transport::send(request);
    if (!result.ok() || !result.response || result.response->status < 200 || result.response->status >= 300)
        return std::nullopt;
    auto image = Image::decode(Bytes(result.body.begin(), result.body.end()));
    if (!image) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(cacheFile.parent_path(), ec);
    foundation::writeFileAtomically(cacheFile, result.body, 0600);
    return image;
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
    cancel(*view);
    view->image = std::move(placeholder);
    auto parsed = net::Url::parse(url);
    // Only web addresses are fetched; anything else (a file path, another scheme) keeps the placeholder.
    if (!parsed || !parsed->isHttp() || parsed->host().empty()) return;
    if (auto hit = m_memory.find(url); hit != m_memory.end()) {
        view->image = hit->second;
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
    foundation::Background::run([this, key, token, url, cacheFile, cancelled] {
        auto image = fetch(url, cacheFile, *cancelled);
        foundation::MainQueue::async([this, key, token, url, cancelled, image = std::move(image)]() mutable {
            // A cancelled download (a memory warning) does not refill the memory cache it emptied.
            if (cancelled->value) return;
            deliver(key, token, url, std::move(image));
        });
    });
}

void ImageLoader::deliver(const ImageView* key, std::uint64_t token, const std::string& url,
                          std::optional<Image> image) {
    if (image) m_memory[url] = *image;
    auto it = m_pending.find(key);
    // A newer request for the view, a cancel, or a view that is gone: the picture is not for it any more.
    if (it == m_pending.end() || it->second.token != token) return;
    auto view = it->second.view.lock();
    m_pending.erase(it);
    if (view && image) view->image = std::move(image);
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
    m_memory.clear();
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
    m_memory.clear();
    g_downloads = 0;
}

} // namespace kit
