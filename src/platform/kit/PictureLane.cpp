#include "kit/PictureLane.h"

#include "foundation/RunLoop.h"
#include "kit/Graphics.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kit::PictureLane {

namespace {

struct Job {
    foundation::Background::Deferred counted;
    std::function<void()> decode;
    std::function<void()> done;
};

// One thread and its queue, started at the first decode of its kind. Never destroyed: a decode still running
// at process end must not meet a destroyed queue.
class Thread {
public:
    void run(Job job) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_started) {
            m_started = true;
            std::thread([this] { serve(); }).detach();
        }
        m_wake.notify_one();
    }

    std::size_t waiting() {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job.decode();
            job.decode = nullptr;
            job.counted.finish(std::move(job.done));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_started = false;
};

Thread& threadFor(Kind kind) {
    static auto* photos = new Thread;
    static auto* pictures = new Thread;
    return kind == Kind::Photo ? *photos : *pictures;
}

std::atomic<double> g_photoSeconds{Image::kPhotoProcessorSeconds};
std::atomic<double> g_pictureSeconds{Image::kPictureProcessorSeconds};

} // namespace

void run(Kind kind, std::function<void()> decode, std::function<void()> done) {
    // Counted from now in the Pictures lane, carrying no command's cause: nothing a person typed waits for a
    // picture.
    threadFor(kind).run(Job{foundation::Background::Deferred(foundation::Background::Lane::Pictures), std::move(decode),
                            std::move(done)});
}

std::size_t waiting(Kind kind) {
    return threadFor(kind).waiting();
}

double processorSeconds(Kind kind) {
    return (kind == Kind::Photo ? g_photoSeconds : g_pictureSeconds).load();
}

void setProcessorSeconds(Kind kind, double seconds) {
    (kind == Kind::Photo ? g_photoSeconds : g_pictureSeconds).store(seconds);
}

void reset() {
    g_photoSeconds = Image::kPhotoProcessorSeconds;
    g_pictureSeconds = Image::kPictureProcessorSeconds;
}

} // namespace kit::PictureLane
