#pragma once

#include "kit/Controls.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace net {
class Cancellation;
}

namespace kit {

class ViewController;

// Sets image views' pictures from http and https addresses. The placeholder shows at once; the picture
// comes from the memory cache at once, else from the disk cache (Library/Caches) or a download (picture
// work of the background pool; the transfer itself waits on the network thread, six at a time), decoded on the
// picture lane (kit/PictureLane.h) within Image::kPictureProcessorSeconds of processor time, and is set on the
// main thread only if the view still asks for that address, so a reused cell never shows another row's picture.
// A new request for a view cancels its previous one, its transfer included (one for the address already on its
// way to the view goes on).
//
// One fetch per address: views that ask for an address already being fetched or decoded (for a view no larger)
// wait for that one and share its picture; the fetch is called off only when no view waits for it any more.
// A fetch called off is not decoded: it is dropped before its decode starts, and its decode stops between
// passes and rows.
//
// Requests follow their screen's life: the screen of a view is the controller whose view holds it (for a cell,
// the one its table was last placed in). When a screen leaves the display (a tab switched away, a screen
// pushed over it or popped, a page turned away, a presentation over it) its requests waiting or in flight are
// called off and parked, so the pictures of the screen that shows never wait behind them; when it shows again
// they are asked again. The view keeps its placeholder meanwhile. The view controllers' appearance calls tell
// the loader (screenWillDisappear, screenDidAppear).
//
// Memory stays bounded: a picture is kept no larger than its view shows it (the view's frame, when it has
// one; Image::decode), and the memory cache holds at most memoryCacheLimit() bytes of pictures, the least
// recently used going first. An address that gave no picture (refused, failed, not a picture) is not asked
// again until forgetFailures(). Main thread only.
class ImageLoader {
public:
    static ImageLoader& shared();

    static constexpr std::size_t kDefaultMemoryCacheLimit = 32u << 20;

    void setImage(const std::shared_ptr<ImageView>& view, const std::string& url,
                  std::optional<Image> placeholder = std::nullopt);
    // Forgets the view's request, parked or not (its picture, if it arrives, is dropped; its transfer ends).
    void cancel(const ImageView& view);
    // Every request: nothing in flight will reach a view (the memory warning).
    void cancelAll();

    // A screen leaves the display: the requests of its views (and of the screens it holds) are called off and
    // parked.
    void screenWillDisappear(const ViewController& screen);
    // A screen is on display: its parked requests whose own screen shows now are asked again.
    void screenDidAppear(const ViewController& screen);
    // Pictures on screen stay; later requests go to the disk cache or the network again.
    void clearMemoryCache();
    void clearDiskCache();
    // Addresses that failed are asked again from now on. Screens call it when they open and when a person
    // pulls them to refresh: those are the moments a person expects a broken picture to be tried again,
    // while a table's reloads in between never ask again. It forgets every screen's failures, since an
    // address may stand on several screens (a favourite is a news item) and a screen that opens knows none
    // of its addresses yet; the cost is one more request per failed address at such a moment.
    void forgetFailures();
    bool hasFailed(const std::string& url) const { return m_failed.count(url) > 0; }

    // The memory cache's bound, in bytes of pixels; lowering it drops pictures at once.
    void setMemoryCacheLimit(std::size_t bytes);
    std::size_t memoryCacheLimit() const { return m_limit; }
    std::size_t memoryCacheBytes() const { return m_bytes; }

    // What is waiting: the addresses of the views' requests, in no particular order.
    std::size_t pendingCount() const { return m_pending.size(); }
    std::vector<std::string> pendingUrls() const;
    // The address a view asks for now (absent when it has no request in flight).
    std::optional<std::string> pendingUrl(const ImageView& view) const;
    // The addresses of the requests parked while their screens are off the display, in no particular order.
    std::size_t parkedCount() const { return m_parked.size(); }
    std::vector<std::string> parkedUrls() const;
    std::size_t memoryCacheCount() const { return m_memory.size(); }
    bool isInMemoryCache(const std::string& url) const { return m_memory.count(url) > 0; }
    // The addresses in the memory cache, the most recently used first.
    std::vector<std::string> memoryCacheUrls() const;
    // Downloads sent to the network so far (cache hits send none).
    int downloadCount() const;
    // Decodes of fetched pictures begun on the picture lane so far (a fetch called off before begins none).
    int decodeCount() const;
    // Fetches under way (one per address and size, whatever the number of views waiting for it).
    std::size_t fetchCount() const { return m_fetches.size(); }
    // Where a picture of that address is kept on disk.
    static std::filesystem::path diskCachePath(const std::string& url);

    // Tests: back to nothing pending, an empty memory cache with its usual bound, no failed address and a
    // zero download count.
    void reset();

private:
    struct Pending {
        std::weak_ptr<ImageView> view;
        std::string url;
        std::uint64_t token = 0;
        // The fetch the view waits for (0 while parked).
        std::uint64_t fetch = 0;
        // The screen the view was last seen in.
        std::weak_ptr<ViewController> screen;
    };
    // One address being fetched and decoded for a view of shownIn, and the views waiting for it.
    struct Fetch {
        std::string url;
        Size shownIn;
        std::shared_ptr<struct CancelFlag> cancelled;
        std::set<const ImageView*> waiting;
    };
    struct Cached {
        std::string url;
        Image image;
    };
    // The memory cache, else a fetch; the view already shows its placeholder.
    void request(const std::shared_ptr<ImageView>& view, const std::string& url);
    // The fetch the view waits for: one under way for the address that covers it, else a new one.
    std::uint64_t join(const ImageView* key, const std::string& url, Size shownIn);
    // The view stops waiting for its fetch; a fetch no view waits for is called off. The fetches called off
    // are added to calledOff, to be told together.
    void leave(const ImageView* key, Pending& pending, std::vector<std::shared_ptr<net::Cancellation>>& calledOff);
    void landed(std::uint64_t fetch, std::optional<Image> image, bool failed);
    void remember(const std::string& url, Image image);
    void evictTo(std::size_t bytes);

    std::map<const ImageView*, Pending> m_pending;
    // Requests of screens off the display (their transfers called off), asked again when they show.
    std::map<const ImageView*, Pending> m_parked;
    std::map<std::uint64_t, Fetch> m_fetches;
    std::uint64_t m_nextFetch = 1;
    // Most recently used first; m_memory finds an address's place in it.
    std::list<Cached> m_recent;
    std::unordered_map<std::string, std::list<Cached>::iterator> m_memory;
    std::size_t m_bytes = 0;
    std::size_t m_limit = kDefaultMemoryCacheLimit;
    std::set<std::string> m_failed;
    std::uint64_t m_nextToken = 1;
};

} // namespace kit
