#pragma once

#include "kit/Controls.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Sets image views' pictures from http and https addresses. The placeholder shows at once; the picture
// comes from the memory cache at once, else from the disk cache (Library/Caches) or a download on a
// background thread, and is set on the main thread only if the view still asks for that address, so a
// reused cell never shows another row's picture. A new request for a view cancels its previous one.
// Main thread only.
class ImageLoader {
public:
    static ImageLoader& shared();

    void setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                  std::optional<Image> placeholder = std::nullopt);
    // Forgets the view's request (its picture, if it arrives, is dropped).
    void cancel(const ImageView& view);
    // Every request: nothing in flight will reach a view (the memory warning).
    void cancelAll();
    // Pictures on screen stay; later requests go to the disk cache or the network again.
    void clearMemoryCache();
    void clearDiskCache();

    // What is waiting: the addresses of the views' requests, in no particular order.
    std::size_t pendingCount() const { return m_pending.size(); }
    std::vector<std::string> pendingUrls() const;
    // The address a view asks for now (absent when it has no request in flight).
    std::optional<std::string> pendingUrl(const ImageView& view) const;
    std::size_t memoryCacheCount() const { return m_memory.size(); }
    bool isInMemoryCache(const std::string& url) const { return m_memory.count(url) > 0; }
    // Downloads sent to the network so far (cache hits send none).
    int downloadCount() const;
    // Where a picture of that address is kept on disk.
    static std::filesystem::path diskCachePath(const std::string& url);

    // Tests: back to nothing pending, an empty memory cache and a zero download count.
    void reset();

private:
    struct Pending {
        std::weak_ptr<ImageView> view;
        std::string url;
        std::uint64_t token = 0;
        std::shared_ptr<struct CancelFlag> cancelled;
    };
    void deliver(const ImageView* key, std::uint64_t token, const std::string& url, std::optional<Image> image);

    std::map<const ImageView*, Pending> m_pending;
    std::map<std::string, Image> m_memory;
    std::uint64_t m_nextToken = 1;
};

} // namespace kit
