// Peak memory of the console shell when the candidate picks a photo from the library as the avatar: sign in on
// the demo servers, open the avatar's sheet, choose the library, pick the photo, wait for the upload. One walk
// with an 8000 x 6000 camera photo as a JPEG, one as a PNG; then hostile photos: an 8192 x 8192 progressive
// JPEG of 1000 scans that each refine every block, which the picker refuses (the walk's `expect 上传成功` then
// fails; also timed: bounded by the work its scans may take), and an 8192 x 8192 GIF of one 1 x 1 frame, which
// is taken (its reader holds the frame and a row of the canvas). Each run starts from an empty home. Then a 600 MB file
// offered instead, which is refused by its size. Then hostile photos picked at an interactive console (a 1 MB GIF of
// one pixel, an arithmetic-coded 8192 x 8192 JPEG): how soon the console answers meanwhile, and how soon the
// photo's outcome shows.
#include "BenchSupport.h"

#include "kit/Graphics.h"
#include "support/PictureFiles.h"
#include "support/TestServer.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

// A photo's worth of detail: colour that changes across the picture, and a fine texture.
std::array<std::uint8_t, 3> photoColour(int x, int y) {
    const int grain = (x * 7 + y * 13) % 23;
    return {static_cast<std::uint8_t>(x * 200 / kWidth + grain), static_cast<std::uint8_t>(y * 200 / kHeight + grain),
            static_cast<std::uint8_t>((x + y) % 256)};
}

// The avatar walk to the photo library, answered with `last` (a photo, or cancel); the walk's script ends there.
std::string avatarScript(const std::string& last) {
    return "expect 下次考试\n"
           "drawer\n"
           "tap 意见反馈\n"
           "expect 请输入邮箱\n"
           "type uidTextField zhangwei@example.com\n"
           "type passwordTextField 123456\n"
           "tap login:\n"
           "expect 登录成功\n"
           "wait 3\n"
           "tap userHeaderBtn\n"
           "alert 从手机相册中选择\n" +
           last + "\nquit\n";
}

// A 600 MB file (a small PNG followed by zeros, a sparse file) offered as the avatar is refused by its size:
// the walk refusing it against the same walk that cancels the picker instead, in time and peak memory.
void refuseHugeFile(const std::filesystem::path& work) {
    namespace fs = std::filesystem;
    const fs::path huge = work / "huge.png";
    {
        const kit::Bytes png = kit::Image::filled(40, 30, kit::Color::rgb(200, 10, 10)).png();
        std::ofstream(huge, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        fs::resize_file(huge, std::uintmax_t{600} << 20);
    }
    const fs::path refusing = work / "refuse.qirv";
    const fs::path cancelling = work / "cancel.qirv";
    std::ofstream(refusing) << avatarScript("photo " + huge.string());
    std::ofstream(cancelling) << avatarScript("photo cancel");
    bench::printHeader("refusing a 600 MB photo file as the avatar");
    std::vector<double> refuseTimes, cancelTimes, peaks;
    bool refused = true;
    for (int run = 0; run < 3; ++run) {
        const auto refusal =
            bench::runProcessAlone({QIRV_EXECUTABLE, "--home", (work / ("home-refuse-" + std::to_string(run))).string(),
                                    "--script", refusing.string(), "--now", "2016-04-05T09:00:00"},
                                   (work / "refuse.txt").string());
        const auto cancelled =
            bench::runProcessAlone({QIRV_EXECUTABLE, "--home", (work / ("home-cancel-" + std::to_string(run))).string(),
                                    "--script", cancelling.string(), "--now", "2016-04-05T09:00:00"},
                                   (work / "cancel.txt").string());
        // The script stops (status 1) at its first failing command: the photo, when the same walk cancelling there
        // goes through.
        refused = refused && refusal.status == 1 && cancelled.status == 0;
        refuseTimes.push_back(refusal.seconds);
        cancelTimes.push_back(cancelled.seconds);
        peaks.push_back(static_cast<double>(refusal.peakKilobytes) / 1024.0);
    }
    if (!refused) std::printf("the walks did not stop at the photo alone: figures are of something else\n");
    std::printf("medians of 3: the walk refusing it %.3f s, the walk cancelling instead %.3f s\n",
                bench::median(refuseTimes), bench::median(cancelTimes));
    bench::printVerdict("refusing it: time past the cancelling walk's (median of 3)",
                        std::max(0.0, bench::median(refuseTimes) - bench::median(cancelTimes)), 1, "s");
    bench::printVerdict("peak resident memory of the walk refusing it (median of 3)", bench::median(peaks), 100, "MB");
}

// A local server answering the sign-in and the avatar's upload (both of the exam office), for a candidate at
// an interactive console.
struct AvatarServer {
    AvatarServer() {
        app.reply("/api/app2/init", support::Reply::json({{"status", 1}, {"vc", 13.0}, {"update", 0}}));
        app.reply("/kvt/appAction_getLogin.action", support::Reply::json(bench::signedInReply()));
        app.reply("/kvt/appAction_savePicture.action", support::Reply::text(R"({"status":1})", "text/html"));
    }
    support::TestServer app;
};

// Hostile photos picked as the avatar at an interactive console: the console answers the command typed right
// after `photo` while the photo decodes (off its thread), and the photo's outcome (taken and uploading, or
// refused as too costly) shows when its decode ends, within its processor time.
void pickAtTheConsole(const std::filesystem::path& work) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        kit::Bytes file;
    } photos[] = {
        {"a 1 x 1 GIF whose LZW data goes on for 1 MB", picturefiles::writeLongLzwGif(1u << 20)},
        {"an arithmetic-coded progressive 8192 x 8192 grey JPEG refined 14 times",
         picturefiles::refinedArithmeticJpeg(8192, 1, 13)},
    };
    AvatarServer server;
    for (const auto& photo : photos) {
        const fs::path file = work / "console-photo";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.file.data()), static_cast<std::streamsize>(photo.file.size()));
        const std::string header = std::string("picking ") + photo.what + " as the avatar at the console";
        bench::printHeader(header.c_str());
        std::printf("the photo: %zu bytes\n", photo.file.size());
        std::vector<double> answers, outcomes;
        std::string seen;
        for (int run = 0; run < 3; ++run) {
            bench::Console console(bench::consoleAgainst(
                QIRV_EXECUTABLE, server.app.baseUrl(),
                work / ("console-home-" + std::to_string(&photo - photos) + "-" + std::to_string(run))));
            if (!console.run("show") || bench::signInAndOpenThePicker(console) < 0) {
                const std::string& shown = console.output();
                std::printf("the walk to the picker did not go through; the console's last lines:\n%s\n",
                            shown.substr(shown.size() > 1500 ? shown.size() - 1500 : 0).c_str());
                return;
            }
            const auto picked = bench::pickPhoto(console, file.string());
            answers.push_back(picked.answered < 0 ? 1e9 : picked.answered);
            outcomes.push_back(picked.outcome < 0 ? 1e9 : picked.outcome);
            seen = picked.seen;
        }
        std::printf("its outcome: %s\n", seen.empty() ? "(none seen)" : seen.c_str());
        bench::printVerdict("the console answers `help` typed after the photo (longest of 3)",
                            *std::max_element(answers.begin(), answers.end()), 0.2, "s");
        bench::printVerdict("the photo's outcome shows (longest of 3)",
                            *std::max_element(outcomes.begin(), outcomes.end()), 2.5, "s");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("qirv-bench-photo-" + std::to_string(getpid()));
    fs::create_directories(work);
    auto save = [&work](const std::string& name, const kit::Bytes& bytes) {
        const fs::path path = work / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    // `bench_photo_pick console`: the console's rows alone.
    if (argc > 1 && std::string(argv[1]) == "console") {
        pickAtTheConsole(work);
        fs::remove_all(work);
        return 0;
    }
    using picturefiles::jpegScan;
    struct Photo {
        const char* what;
        fs::path file;
        bool taken;             // else refused, and the walk stops at the `expect` after the `photo` command
        double wallSeconds = 0; // 0: not timed
    };
    const Photo photos[] = {
        {"an 8000 x 6000 JPEG photo",
         save("photo.jpg", picturefiles::writeJpeg(kWidth, kHeight, 3, false, 90,
                                                   [](int x, int y, std::uint8_t* out) {
                                                       const auto colour = photoColour(x, y);
                                                       std::copy(colour.begin(), colour.end(), out);
                                                   })),
         true},
        {"an 8000 x 6000 PNG photo",
         save("photo.png",
              picturefiles::writePng(picturefiles::PngSpec(kWidth, kHeight, PNG_COLOR_TYPE_RGB).compression(1),
                                     [](int x, int y, int s) {
                                         return static_cast<unsigned>(photoColour(x, y)[static_cast<std::size_t>(s)]);
                                     })),
         true},
        {"an 8192 x 8192 progressive JPEG of 1000 scans",
         save("scans.jpg",
              picturefiles::withScanRepeated(
                  picturefiles::writeFlatJpeg(
                      8192, 8192, 1, true,
                      {.scans = {jpegScan({0}, 0, 0, 0, 0), jpegScan({0}, 1, 63, 0, 1), jpegScan({0}, 1, 63, 1, 0)}}),
                  2, 997)),
         false, 10},
        {"an 8192 x 8192 GIF of one 1 x 1 frame",
         save("canvas.gif", picturefiles::writeGif(8192, 8192, 1, 1, [](int, int) { return 5; })), true},
    };
    for (const auto& photo : photos) {
        const fs::path script = work / "avatar.qirv";
        std::ofstream(script) << avatarScript("photo " + photo.file.string() + "\nexpect 上传成功");
        const std::string header = std::string("peak memory of picking ") + photo.what + " as the avatar";
        bench::printHeader(header.c_str());
        std::printf("the photo: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(photo.file)));
        std::vector<double> peaks;
        std::vector<double> walls;
        // A taken photo ends the script with 0; a refused one stops it with 1 at the `expect` after `photo`.
        const int expected = photo.taken ? 0 : 1;
        int status = expected;
        for (int run = 0; run < 3 && status == expected; ++run) {
            const fs::path home = work / ("home-" + std::to_string(&photo - photos) + "-" + std::to_string(run));
            const auto result = bench::runProcessAlone(
                {QIRV_EXECUTABLE, "--home", home.string(), "--script", script.string(), "--now", "2016-04-05T09:00:00"},
                (work / "walk.txt").string());
            status = result.status;
            peaks.push_back(static_cast<double>(result.peakKilobytes) / 1024.0);
            walls.push_back(result.seconds);
        }
        if (status != expected) {
            std::printf("the walk did not end as it should (status %d, expected %d); the shell's last lines:\n", status,
                        expected);
            std::ifstream shown(work / "walk.txt");
            std::vector<std::string> lines;
            for (std::string line; std::getline(shown, line);)
                lines.push_back(line);
            for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
                std::printf("  %s\n", lines[i].c_str());
        } else if (!photo.taken) {
            std::printf("refused, as it should be: the walk stopped after the photo command\n");
        }
        bench::printVerdict("peak resident memory of the walk (median of 3)", bench::median(peaks), 200, "MB");
        if (photo.wallSeconds > 0)
            bench::printVerdict("wall time of the walk (median of 3)", bench::median(walls), photo.wallSeconds, "s");
    }
    refuseHugeFile(work);
    pickAtTheConsole(work);
    fs::remove_all(work);
    return 0;
}
