// Peak memory of the console shell reading the news when every news picture is large or hostile: open the
// news tab, load more twice (three pages of ten items), and leave. Each kind of picture walks on its own: a
// 4096 x 4096 PNG, a 4096 x 4096 PNG of 16 bits a sample, a PNG that declares 16 x 16 pixels and whose data
// inflates to 1 GB, a 4096 x 4096 baseline JPEG whose three components come in three scans, a 4096 x 4096
// progressive JPEG of 1000 scans that each refine every block (also timed), a 4096 x 4096 GIF of one 1 x 1
// frame, and (one page of ten) a 16 x 16 PNG padded to 31 MB with chunks nobody knows. The application server
// is a local one that answers the init document, the news pages and the pictures; each run starts from an
// empty home, so every picture is downloaded and decoded.
// Then the home folder's size on disk after twelve pulls of the news whose pictures come at new addresses each
// pull, which the bound of the pictures kept on disk holds. Then, at an interactive console, forty news
// pictures that each take seconds to decode (arithmetic-coded progressive 4096 x 4096 JPEGs refined many
// times): the sign-in reply and a photo picked as the avatar while they are queued, and the processor time
// the process spends after leaving the news tab.
#include "BenchSupport.h"

#include "kit/Graphics.h"
#include "support/PictureFiles.h"
#include "support/TestServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace {

struct Targets {
    double peakMegabytes = 150;
    double wallSeconds = 0; // 0: not timed
    int pages = 3;
};

void walk(const char* what, const kit::Bytes& picture, const Targets& targets = {});
void twelvePulls();
void picturesQueued();

// A 16 x 16 PNG with chunks of a kind nobody knows before its data, up to `size` bytes in all.
kit::Bytes paddedPng(std::size_t size) {
    const kit::Bytes png = kit::Image::filled(16, 16, kit::Color::rgb(36, 166, 253)).png();
    kit::Bytes out(png.begin(), png.begin() + 8);
    const kit::Bytes filler(1u << 20, 0x55);
    for (const auto& [type, body] : picturefiles::chunksOf(png)) {
        if (type == "IDAT")
            while (out.size() + filler.size() + 12 < size - png.size())
                picturefiles::appendChunk(out, "qiRv", filler);
        picturefiles::appendChunk(out, type.c_str(), body);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    using picturefiles::jpegScan;
    const int side = kit::Image::kMaxDecodedSide;
    // `bench_news_pictures console`: the console's rows alone.
    if (argc > 1 && std::string(argv[1]) == "console") {
        picturesQueued();
        return 0;
    }
    walk("4096 x 4096 PNG", kit::Image::filled(side, side, kit::Color::rgb(36, 166, 253)).png());
    walk("4096 x 4096 PNG, 16 bits a sample",
         picturefiles::writePng(picturefiles::PngSpec(side, side, PNG_COLOR_TYPE_RGB, 16).compression(1),
                                [](int, int y, int s) { return static_cast<unsigned>(y * 16 + s * 4000) & 0xFFFF; }));
    walk("16 x 16 PNG whose data inflates to 1 GB",
         picturefiles::withDataPastItsRows(kit::Image::filled(16, 16, kit::Color::rgb(36, 166, 253)).png(),
                                           std::size_t{1} << 30));
    // Arithmetic coding keeps a flat picture in a few hundred bytes.
    walk("4096 x 4096 baseline JPEG in three scans",
         picturefiles::writeFlatJpeg(
             side, side, 3, false,
             {.scans = {jpegScan({0}, 0, 63, 0, 0), jpegScan({1}, 0, 63, 0, 0), jpegScan({2}, 0, 63, 0, 0)},
              .arithmetic = true,
              .fullResolutionColour = true}));
    walk("4096 x 4096 progressive JPEG of 1000 scans",
         picturefiles::withScanRepeated(
             picturefiles::writeFlatJpeg(
                 side, side, 1, true,
                 {.scans = {jpegScan({0}, 0, 0, 0, 0), jpegScan({0}, 1, 63, 0, 1), jpegScan({0}, 1, 63, 1, 0)}}),
             2, 997),
         {.wallSeconds = 20});
    walk("4096 x 4096 GIF, its one frame 1 x 1", picturefiles::writeGif(side, side, 1, 1, [](int, int) { return 5; }));
    walk("16 x 16 PNG padded to 31 MB", paddedPng(31u << 20), {.peakMegabytes = 250, .pages = 1});
    twelvePulls();
    picturesQueued();
    return 0;
}

namespace {

void walk(const char* what, const kit::Bytes& png, const Targets& targets) {
    namespace fs = std::filesystem;
    using nlohmann::json;
    constexpr int kItemsPerPage = 10;
    const int pages = targets.pages;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-news-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path script = work / "news.qirv";
    {
        std::ofstream lines(script);
        lines << "tab 2\n"
                 "sync\n";
        // The footer that loads more is gone once the last page is in.
        for (int page = 2; page <= pages; ++page)
            lines << "more\n"
                     "sync\n";
        lines << "quit\n";
    }

    support::TestServer app;
    const std::string picture(png.begin(), png.end());
    app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
    for (int cid = 1; cid <= 4; ++cid) {
        for (int page = 1; page <= pages; ++page) {
            // Each reply is made when asked for: the server keeps one copy of a large picture, not forty.
            for (int i = 0; i < kItemsPerPage; ++i)
                app.handle(
                    "/pics/" + std::to_string(cid) + "-" + std::to_string(page) + "-" + std::to_string(i) + ".png",
                    [&picture](const support::RecordedRequest&) { return support::Reply::text(picture, "image/png"); });
        }
    }
    app.handle("/api/app2/news", [&app, pages](const support::RecordedRequest& request) {
        const std::string cid = request.param("cid").value_or("1");
        const int page = std::stoi(request.param("k").value_or("1"));
        json data = json::array();
        for (int i = 0; page <= pages && i < kItemsPerPage; ++i) {
            const std::string id = cid + "-" + std::to_string(page) + "-" + std::to_string(i);
            data.push_back(bench::newsItem(id, app.url("pics/" + id + ".png"), app.url("news/" + id + ".html")));
        }
        return support::Reply::json({{"status", 1}, {"data", data}});
    });

    const std::string header = std::string("peak memory of the news walk, pictures ") + what;
    bench::printHeader(header.c_str());
    std::printf("each picture: %zu bytes on the wire\n", picture.size());
    std::vector<double> peaks;
    std::vector<double> walls;
    int status = 0;
    std::size_t pictureRequests = 0;
    for (int run = 0; run < 3; ++run) {
        const fs::path home = work / ("home-" + std::to_string(run));
        app.clearRequests();
        const auto result = bench::runProcessAlone({QIRV_EXECUTABLE, "--home", home.string(), "--exam-server",
                                                    app.baseUrl(), "--app-server", app.baseUrl(), "--script",
                                                    script.string(), "--now", "2016-04-05T09:00:00"});
        status |= result.status;
        peaks.push_back(static_cast<double>(result.peakKilobytes) / 1024.0);
        walls.push_back(result.seconds);
        pictureRequests = 0;
        for (const auto& request : app.requests())
            if (request.path.rfind("/pics/", 0) == 0) ++pictureRequests;
    }
    if (status != 0)
        std::printf("the walk's script stopped early (status %d): figures are of a shorter walk\n", status);
    std::printf("pictures asked for in the last run: %zu\n", pictureRequests);
    bench::printVerdict("peak resident memory of the news walk (median of 3)", bench::median(peaks),
                        targets.peakMegabytes, "MB");
    if (targets.wallSeconds > 0)
        bench::printVerdict("wall time of the news walk (median of 3)", bench::median(walls), targets.wallSeconds, "s");
    fs::remove_all(work);
}

// The space a folder takes on disk, as du counts it.
double megabytesOnDisk(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0) bytes += static_cast<std::uintmax_t>(info.st_blocks) * 512;
    }
    return static_cast<double>(bytes) / (1 << 20);
}

// The home folder after the news tab is opened and pulled twelve times, each reply naming ten new pictures of
// 4 MB (a photo's worth of detail, which no compression shrinks), whose rows on screen fetch theirs: some 300 MB of
// pictures in all, of which the disk keeps what its bound allows.
void twelvePulls() {
    namespace fs = std::filesystem;
    using nlohmann::json;
    constexpr int kPulls = 12;
    constexpr int kItems = 10;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-pulls-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path script = work / "pulls.qirv";
    {
        std::ofstream out(script);
        out << "tab 2\nsync\n";
        for (int pull = 0; pull < kPulls; ++pull)
            out << "pull\nsync\n";
        out << "quit\n";
    }
    std::uint32_t noise = 12345;
    const kit::Bytes png = picturefiles::writePng(picturefiles::PngSpec(1150, 1150, PNG_COLOR_TYPE_RGB).compression(1),
                                                  [&noise](int, int, int) {
                                                      noise = noise * 1664525u + 1013904223u;
                                                      return noise >> 24;
                                                  });
    const std::string picture(png.begin(), png.end());

    support::TestServer app;
    app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
    for (int load = 0; load <= kPulls; ++load)
        for (int i = 0; i < kItems; ++i)
            app.reply("/pics/" + std::to_string(load) + "-" + std::to_string(i) + ".png",
                      support::Reply::text(picture, "image/png"));
    std::atomic<int> loads{0};
    app.handle("/api/app2/news", [&app, &loads](const support::RecordedRequest& request) {
        json data = json::array();
        if (request.param("cid").value_or("1") == "1" && !request.param("k")) {
            const int load = loads++;
            for (int i = 0; i < kItems; ++i) {
                const std::string id = std::to_string(load) + "-" + std::to_string(i);
                data.push_back(bench::newsItem(id, app.url("pics/" + id + ".png"), app.url("news/" + id + ".html")));
            }
        }
        return support::Reply::json({{"status", 1}, {"data", data}});
    });

    bench::printHeader("the home folder after twelve pulls of the news, ten new pictures a pull");
    const fs::path home = work / "home";
    const auto result = bench::runScript(bench::qirvAgainst(QIRV_EXECUTABLE, app.baseUrl()), home, script);
    std::size_t pictureRequests = 0;
    for (const auto& request : app.requests())
        if (request.path.rfind("/pics/", 0) == 0) ++pictureRequests;
    if (result.status != 0) std::printf("the pulls' script stopped early (status %d)\n", result.status);
    std::printf("pictures downloaded: %zu of %zu bytes each (%.0f MB); the picture cache on disk: %.1f MB\n",
                pictureRequests, picture.size(), static_cast<double>(pictureRequests * picture.size()) / (1 << 20),
                megabytesOnDisk(home / "Library" / "Caches" / "images"));
    bench::printVerdict("the home folder after twelve pulls of new pictures", megabytesOnDisk(home), 120, "MB");
    fs::remove_all(work);
}

// A server of the news (four pages of ten items a category, every picture `picture`), the sign-in and the
// avatar's upload.
class QueuedNewsServer {
public:
    explicit QueuedNewsServer(const kit::Bytes& picture) : m_picture(picture.begin(), picture.end()) {
        app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
        app.reply("/kvt/appAction_getLogin.action", support::Reply::json(bench::signedInReply()));
        app.reply("/kvt/appAction_savePicture.action", support::Reply::text(R"({"status":1})", "text/html"));
        app.handle("/api/app2/news", [this](const support::RecordedRequest& request) {
            const std::string cid = request.param("cid").value_or("1");
            const int page = std::stoi(request.param("k").value_or("1"));
            nlohmann::json data = nlohmann::json::array();
            for (int i = 0; page <= 4 && i < 10; ++i) {
                const std::string id = cid + "-" + std::to_string(page) + "-" + std::to_string(i);
                data.push_back(bench::newsItem(id, app.url("pics/" + id + ".jpg"), app.url("news/" + id + ".html")));
            }
            return support::Reply::json({{"status", 1}, {"data", data}});
        });
        for (int page = 1; page <= 4; ++page)
            for (int i = 0; i < 10; ++i)
                app.handle(
                    "/pics/1-" + std::to_string(page) + "-" + std::to_string(i) + ".jpg",
                    [this](const support::RecordedRequest&) { return support::Reply::text(m_picture, "image/jpeg"); });
    }
    std::vector<std::string> console(const std::filesystem::path& home) const {
        return bench::consoleAgainst(QIRV_EXECUTABLE, app.baseUrl(), home);
    }
    support::TestServer app;

private:
    std::string m_picture;
};

void picturesQueued() {
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-queued-" + std::to_string(getpid()));
    fs::create_directories(work);
    // Within the sixteen passes the scans may add up to; each took 4.3 processor-seconds to decode.
    const kit::Bytes picture = picturefiles::refinedArithmeticJpeg(4096, 3, 40);
    QueuedNewsServer server(picture);
    const fs::path photo = work / "photo.jpg";
    {
        const kit::Bytes small = picturefiles::refinedArithmeticJpeg(2048, 1, 0);
        std::ofstream(photo, std::ios::binary)
            .write(reinterpret_cast<const char*>(small.data()), static_cast<std::streamsize>(small.size()));
    }
    bench::printHeader("signing in and picking a photo with forty costly news pictures queued");
    std::printf("each news picture: %zu bytes; the photo: %ju bytes\n", picture.size(),
                static_cast<std::uintmax_t>(fs::file_size(photo)));
    {
        bool read = false;
        const double alone = bench::timed([&] { read = kit::Image::decode(picture, {90, 70}).has_value(); });
        std::printf("one such picture decoded alone: %s after %.2f s\n", read ? "read" : "refused", alone);
    }
    std::vector<double> signIns, outcomes, spent;
    for (int run = 0; run < 3; ++run) {
        bench::Console console(server.console(work / ("home-" + std::to_string(run))));
        if (!console.run("tab 2\nmore\nmore\nmore")) {
            std::printf("the news walk did not go through\n");
            return;
        }
        const double signedIn = bench::signInAndOpenThePicker(console);
        const auto picked = bench::pickPhoto(console, photo.string());
        signIns.push_back(signedIn < 0 ? 1e9 : signedIn);
        outcomes.push_back(picked.outcome < 0 ? 1e9 : picked.outcome);
        if (run == 0) std::printf("the photo's outcome: %s\n", picked.seen.c_str());
    }
    bench::printVerdict("the sign-in reply handled (longest of 3)", *std::max_element(signIns.begin(), signIns.end()),
                        0.5, "s");
    bench::printVerdict("the photo's outcome shows (longest of 3)", *std::max_element(outcomes.begin(), outcomes.end()),
                        2.5, "s");

    bench::printHeader("processor time spent after leaving the news tab with forty costly pictures queued");
    for (int run = 0; run < 3; ++run) {
        bench::Console console(server.console(work / ("leave-" + std::to_string(run))));
        if (!console.run("tab 2\nmore\nmore\nmore") || !console.run("tab 0")) {
            std::printf("the news walk did not go through\n");
            return;
        }
        const double left = console.processorSeconds();
        console.run("wait 8");
        spent.push_back(console.processorSeconds() - left);
    }
    bench::printVerdict("processor seconds in the 8 s after `tab 0` (longest of 3)",
                        *std::max_element(spent.begin(), spent.end()), 2, "s");
    fs::remove_all(work);
}

} // namespace
