/*
 * Turns a web address into a text-only page on screen. loadRequest starts a network transfer (a
 * non-http address fails on a background thread instead), finish hands the body to a worker,
 * WebPage::parse reads it with gumbo into a title, paragraphs and links, and show installs the
 * page on the main queue and builds numbered link controls. Every callback carries the load's
 * token and a weak pointer to m_alive, so callbacks from a replaced or stopped load, or from a
 * destroyed view, do nothing. A shared atomic flag lets the worker stop reading early.
 * WebViewProgress forwards delegate calls to a proxy and turns them into fixed progress reports,
 * which ProgressBarView draws as a bar that fades once full.
 */
#include "kit/WebView.h"

#include "kit/PageScan.h"
#include "kit/Renderer.h"

#include "foundation/RunLoop.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace kit {

namespace {

// Elements listed here break the current paragraph where they start and where they end; any other
// element's text runs on into the paragraph around it.
bool isBlock(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_BR: case GUMBO_TAG_LI: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_TR: case GUMBO_TAG_TABLE: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE: case GUMBO_TAG_HR: case GUMBO_TAG_BODY:
        return true;
    default:
        return false;
    }
}

// Runs of white space become one space; the ends are trimmed.
std::string collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A space is pending only once out has text, which trims the start, and it is written
            // only before the next character, which trims the end: "  a \n b  " gives "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Reads the tree without recursion: a page may nest elements as deep as its length allows.
class PageReader {
public:
    // calledOff may be null, and then reading never stops early.
    PageReader(WebPage& page, std::string base, const std::atomic<bool>* calledOff)
        : m_page(page), m_base(std::move(base)), m_calledOff(calledOff) {}

    void read(const GumboNode* root) {
        enter(root);
        // Each node is entered once and each open element left once; the flag is checked every
        // 4096 steps, so a called-off read stops within that many steps.
        for (std::size_t step = 1; !m_open.empty(); ++step) {
            if (m_calledOff && step % 4096 == 0 && *m_calledOff) return;
            Open& open = m_open.back();
            if (open.next < open.children->length) {
                enter(static_cast<const GumboNode*>(open.children->data[open.next++]));
                continue;
            }
            // Copied before pop_back, which destroys the element that open refers to; leave still
            // needs its href and block.
            Open done = open;
            m_open.pop_back();
            leave(done);
        }
        // Flushes text that no block closed, such as the text after the last block element.
        breakParagraph();
    }

private:
    // An element (or the document) whose children are being read.
    struct Open {
        const GumboVector* children = nullptr;
        // Index of the next child to enter.
        unsigned next = 0;
        bool block = false;
        const GumboAttribute* href = nullptr;  // set when this element opened a link
    };

    // Text inside a link goes into both the paragraph and the link's own text.
    void text(const std::string& t) {
        m_current += t;
        if (m_link) m_linkText += t;
    }

    void breakParagraph() {
        std::string p = collapse(m_current);
        if (!p.empty()) m_page.paragraphs.push_back(p);
        m_current.clear();
    }

    // The first title found wins; only its direct text children count.
    void readTitle(const GumboVector& children) {
        if (!m_page.title.empty()) return;
        std::string title;
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) title += child->v.text.text;
        }
        m_page.title = collapse(title);
    }

    void enter(const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            text(node->v.text.text);
            return;
        }
        // The document itself is neither a block nor a link.
        if (node->type == GUMBO_NODE_DOCUMENT) {
            m_open.push_back({&node->v.document.children});
            return;
        }
        if (node->type != GUMBO_NODE_ELEMENT) return;
        const GumboVector* children = &node->v.element.children;
        GumboTag tag = node->v.element.tag;
        // Returning without pushing means these elements' children are never entered, so script
        // and style text never reach the page.
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT || tag == GUMBO_TAG_TEMPLATE)
            return;
        if (tag == GUMBO_TAG_TITLE) {
            readTitle(*children);
            return;
        }
        // Only title elements are read from the head; any other content there adds no text.
        if (tag == GUMBO_TAG_HEAD) {
            for (unsigned i = 0; i < children->length; ++i) {
                auto* child = static_cast<const GumboNode*>(children->data[i]);
                if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TITLE)
                    readTitle(child->v.element.children);
            }
            return;
        }
        Open open{children};
        open.block = isBlock(tag);
        // "a<p>b</p>c" gives the paragraphs "a", "b" and "c": the p flushes "a" when entered and
        // "b" when left, and the final break flushes "c".
        if (open.block) breakParagraph();
        const GumboAttribute* href =
            tag == GUMBO_TAG_A ? gumbo_get_attribute(&node->v.element.attributes, "href") : nullptr;
        // An a without href is not a link. An a nested inside a link is not recorded; its text
        // counts toward the outer link.
        if (href && !m_link) {
            m_link = true;
            m_linkText.clear();
            open.href = href;
        }
        m_open.push_back(open);
    }

    // The link is recorded even when its text is empty; an empty href resolves to the base
    // address.
    void leave(const Open& open) {
        if (open.href) {
            m_link = false;
            std::string target = collapse(open.href->value);
            m_page.links.push_back({collapse(m_linkText), resolveUrl(m_base, target)});
        }
        if (open.block) breakParagraph();
    }

    // The reader writes into this page, so it must not outlive it.
    WebPage& m_page;
    std::string m_base;
    const std::atomic<bool>* m_calledOff;
    std::string m_current;
    bool m_link = false;
    std::string m_linkText;
    std::vector<Open> m_open;
};

// Every block the parser allocates, so that the tree is freed at once: the parser's own teardown recurses
// once a level and would overflow the stack on a deep page.
class ParserMemory {
public:
    ParserMemory() = default;
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;
    // Frees every block still listed, so the whole tree goes in one loop, without the parser's
    // recursive teardown.
    ~ParserMemory() {
        while (m_first) {
            Block* next = m_first->next;
            std::free(m_first);
            m_first = next;
        }
    }

    static void* allocate(void* self, std::size_t size) {
        auto* memory = static_cast<ParserMemory*>(self);
        // Block is aligned to max_align_t, so its size is a multiple of that alignment, and block
        // + 1 is aligned for any type.
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block) throw std::bad_alloc();
        block->previous = nullptr;
        block->next = memory->m_first;
        if (memory->m_first) memory->m_first->previous = block;
        memory->m_first = block;
        return block + 1;
    }

    // The previous pointer lets a block unlink itself without searching the list; a null pointer
    // is ignored.
    static void release(void* self, void* pointer) {
        if (!pointer) return;
        auto* memory = static_cast<ParserMemory*>(self);
        auto* block = static_cast<Block*>(pointer) - 1;
        if (block->previous) block->previous->next = block->next;
        else memory->m_first = block->next;
        if (block->next) block->next->previous = block->previous;
        std::free(block);
    }

private:
    struct alignas(std::max_align_t) Block {
        Block* previous;
        Block* next;
    };
    Block* m_first = nullptr;
};

// "scheme://authority" of an address, or "" when it has none.
std::string origin(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos) return "";
    auto end = url.find_first_of("/?#", colon + 3);
    return url.substr(0, end == std::string::npos ? url.size() : end);
}

std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    bool trailingSlash = false;
    // The loop runs while start == size too, so a path ending in "/" yields a final empty segment.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else if (seg == ".") {
            trailingSlash = last;
        } else if (!seg.empty() || last) {
            out.push_back(seg);
            trailingSlash = false;
        }
        if (last) break;
        start = slash + 1;
    }
    std::string result;
    for (std::size_t i = 0; i < out.size(); ++i) result += "/" + out[i];
    // "/a/b/../c/./d/" gives "/a/c/d/"; "/a/b/.." gives "/a/" through trailingSlash; "/a/.."
    // empties out and gives "/".
    if (trailingSlash || result.empty()) result += "/";
    return result;
}

} // namespace

// Cases in order: empty href, absolute href, base with no origin, protocol-relative, fragment
// only, query only, then a path merge.
std::string resolveUrl(const std::string& base, const std::string& href) {
    if (href.empty()) return base;
    // An absolute address: a scheme of letters, digits, "+", "-", "." before the first ":".
    auto colon = href.find(':');
    // "mailto:x" comes back unchanged, while "./x:y" does not, because it starts with "." rather
    // than a letter.
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(href[0])) &&
        std::all_of(href.begin(), href.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return href;
    std::string root = origin(base);
    if (root.empty()) return href;
    if (href.rfind("//", 0) == 0) return base.substr(0, base.find(':') + 1) + href;
    std::string rest = base.substr(root.size());
    std::string withoutFragment = rest.substr(0, rest.find('#'));
    if (href[0] == '#') return root + withoutFragment + href;
    std::string path = withoutFragment.substr(0, withoutFragment.find('?'));
    if (path.empty()) path = "/";
    if (href[0] == '?') return root + path + href;
    // Split the reference's path from its query and fragment before removing dot segments.
    auto tail = href.find_first_of("?#");
    std::string refPath = href.substr(0, tail);
    std::string refTail = tail == std::string::npos ? "" : href.substr(tail);
    std::string merged = refPath[0] == '/' ? refPath : path.substr(0, path.rfind('/') + 1) + refPath;
    return root + removeDotSegments(merged) + refTail;
}

WebPage WebPage::parse(const std::string& html, const std::string& baseUrl, const std::atomic<bool>* calledOff) {
    WebPage page;
    std::string_view text = html;
    detail::PageLimits limits;
    limits.nesting = kMaxPageNesting;
    limits.elements = kMaxPageElements;
    limits.attributes = kMaxPageAttributes;
    limits.tagAttributes = kMaxTagAttributes;
    limits.bytes = kMaxPageBytes;
    // pageCut returns npos when the text is within the limits; otherwise only the text before its
    // offset is parsed.
    if (auto cut = detail::pageCut(text, limits); cut != std::string_view::npos) text = text.substr(0, cut);
    if (calledOff && *calledOff) return page;
    // Declared before parsing so that it outlives output; the tree is freed when memory goes out
    // of scope, including on the early returns below.
    ParserMemory memory;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserMemory::allocate;
    options.deallocator = &ParserMemory::release;
    options.userdata = &memory;
    // Parse errors are never read; each would keep a copy of the open elements, which grows with the square
    // of the nesting (5,000 unclosed elements took 300 MB).
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    if (calledOff && *calledOff) return page;
    PageReader(page, baseUrl, calledOff).read(output->document);
    // The tree goes with memory.
    return page;
}

// ---- WebView ----------------------------------------------------------------------------------------------

namespace {

// One numbered link of the page as a person sees it; a tap follows it.
class WebLinkView : public Control {
public:
    // number counts from 1, matching the "[n]" the web view writes.
    WebLinkView(std::size_t number, std::string text) : m_number(number), m_text(std::move(text)) {}
    const char* kind() const override { return "link"; }
    std::vector<std::string> visibleTexts() const override { return {std::to_string(m_number), m_text}; }
    void render(RenderContext&) const override {}  // the web view writes its links itself

private:
    std::size_t m_number;
    std::string m_text;
};

// Lets the web view remove and skip its own link views without touching any other subview.
bool isLinkView(const View& view) { return dynamic_cast<const WebLinkView*>(&view) != nullptr; }

} // namespace

WebView::WebView() = default;
WebView::WebView(Rect frame) : View(frame) {}
WebView::~WebView() {
    *m_alive = false;
    // A page nobody shows any more has no use for the rest of its transfer, nor for its reading.
    if (m_transfer) m_transfer->cancel();
    // Sets the worker's flag so that a read under way stops early.
    callReadingOff();
}

void WebView::callReadingOff() {
    // The worker holds its own copy of the flag, so dropping this one leaves it alive until the
    // worker ends.
    if (m_reading) *m_reading = true;
    m_reading.reset();
}

void WebView::loadRequest(const net::Url& url, WebViewNavigationType type) {
    assertMainThread("WebView::loadRequest");
    // A delegate's veto leaves any current load running.
    if (delegate && !delegate->shouldStartLoadWithRequest(*this, url, type)) return;
    // Stopping first reports the cancellation of the old load if its start had been delivered.
    if (m_loading) stopLoading();
    m_request = url;
    m_loading = true;
    m_startDelivered = false;
    // Callbacks compare their token with m_token, so any callback from an earlier load finds it
    // moved on and does nothing.
    std::uint64_t token = ++m_token;
    std::weak_ptr<bool> alive = m_alive;
    // The start is told after the call returns, as the phone does; a load replaced before then never starts.
    foundation::MainQueue::async([this, alive, token] {
        if (!alive.lock() || token != m_token || !m_loading) return;
        m_startDelivered = true;
        if (delegate) delegate->webViewDidStartLoad(*this);
    });
    std::string address = url.absoluteString();
    bool web = url.isHttp();
    // land may run off the main thread (the non-http path calls it from a background task), so it
    // posts to the main queue before touching the view.
    auto land = [this, alive, token](net::Result result) {
        foundation::MainQueue::async([this, alive, token, result = std::move(result)]() mutable {
            if (!alive.lock()) return;
            finish(token, std::move(result));
        });
    };
    // The failure also arrives through finish, never inside this call.
    if (!web) {
        foundation::Background::run([land, address] {
            net::Result result;
            result.error = net::Error{net::ErrorKind::UnsupportedUrl, "unsupported URL: " + address};
            land(std::move(result));
        });
        return;
    }
    net::Request request;
    request.url = address;
    request.origin = "web";
    // Kept so that stopLoading and the destructor can cancel the transfer.
    m_transfer = std::make_shared<net::Cancellation>();
    request.cancellation = m_transfer;
    net::Transport::begin(request, land);
}

void WebView::finish(std::uint64_t token, net::Result result) {
    // A result from a stopped or replaced load is dropped.
    if (token != m_token || !m_loading) return;
    m_transfer.reset();
    if (!result.ok()) {
        m_loading = false;
        if (delegate) delegate->didFailLoadWithError(*this, *result.error);
        return;
    }
    // An error status still shows the page the server sent, as a browser does.
    std::string base = result.response && !result.response->url.empty() ? result.response->url
                                                                          : m_request->absoluteString();
    // The page is read on a worker: the screen answers meanwhile, showing the load as under way.
    auto calledOff = std::make_shared<std::atomic<bool>>(false);
    // Kept so that stopLoading or the destructor can call the read off.
    m_reading = calledOff;
    std::weak_ptr<bool> alive = m_alive;
    foundation::Background::run(
        foundation::Background::Lane::Work,
        [this, alive, token, calledOff, body = std::move(result.body), base = std::move(base)] {
            // Checked before and after parsing, and parse checks it during reading, so a
            // called-off read posts nothing to the main queue.
            if (*calledOff) return;
            // Held by shared_ptr so the main-queue task carries a pointer, and show can then move
            // the page out.
            auto page = std::make_shared<WebPage>(WebPage::parse(body, base, calledOff.get()));
            if (*calledOff) return;
            foundation::MainQueue::async([this, alive, token, page] {
                if (!alive.lock()) return;
                show(token, std::move(*page));
            });
        });
}

void WebView::show(std::uint64_t token, WebPage page) {
    // Checked again: a stop or a new load can come between the worker finishing and this task
    // running.
    if (token != m_token || !m_loading) return;
    m_loading = false;
    m_reading.reset();
    m_page = std::move(page);
    // The link views exist before didFinishLoad reaches the delegate.
    rebuildLinkViews();
    if (delegate) delegate->webViewDidFinishLoad(*this);
}

void WebView::stopLoading() {
    assertMainThread("WebView::stopLoading");
    if (!m_loading) return;
    m_loading = false;
    // Bumping the token drops any start, finish or show already queued for this load.
    ++m_token;
    if (m_transfer) m_transfer->cancel();
    m_transfer.reset();
    callReadingOff();
    // A load stopped before its start was delivered reports nothing to the delegate.
    if (m_startDelivered && delegate)
        delegate->didFailLoadWithError(*this,
                                       net::Error{net::ErrorKind::Cancelled, net::toString(net::ErrorKind::Cancelled)});
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    // Only document.title is answered: "document.title ;" collapses to "document.title ;", the
    // trailing ";" and " " are stripped, and the page title comes back; any other script gives "".
    std::string s = collapse(script);
    while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
    if (s == "document.title") return m_page.title;
    return "";
}

bool WebView::followLink(std::size_t number) {
    // number counts from 1; 0 or a number past the last link gives false.
    if (number == 0 || number > m_page.links.size()) return false;
    return navigate(m_page.links[number - 1].url);
}

// Returns true once loadRequest is called, even if the delegate then vetoes the load; an address
// that does not parse gives false.
bool WebView::navigate(const std::string& url) {
    auto parsed = net::Url::parse(url);
    if (!parsed) return false;
    loadRequest(*parsed, WebViewNavigationType::LinkClicked);
    return true;
}

void WebView::rebuildLinkViews() {
    removeSubviews(isLinkView);
    for (std::size_t i = 0; i < m_page.links.size(); ++i) {
        auto link = std::make_shared<WebLinkView>(i + 1, m_page.links[i].text);
        // Rows are 20 high at y = 20 * i, clamped to one above the bottom: in a view 100 high,
        // link 5 (i = 4) sits at 80, and links 6 and later all sit at 99.
        link->setFrame({0, std::min(frame().height() - 1, 20.0 * static_cast<double>(i)), frame().width(), 20});
        std::size_t number = i + 1;
        View* self = this;
        link->addTarget(ControlEvent::TouchUpInside, [self, number] {
            static_cast<WebView*>(self)->followLink(number);
        });
        addSubview(link);
    }
}

std::vector<std::string> WebView::visibleTexts() const {
    std::vector<std::string> out;
    if (!m_page.title.empty()) out.push_back(m_page.title);
    // Titles and paragraphs only; link texts are not added here.
    out.insert(out.end(), m_page.paragraphs.begin(), m_page.paragraphs.end());
    return out;
}

void WebView::render(RenderContext& out) const {
    // Links are written here as "[n] text -> url", and link subviews are skipped below so they do
    // not appear twice.
    if (hidden || alpha <= 0.01) return;
    std::string head = "[web] " + (m_page.title.empty() ? std::string("(untitled)") : m_page.title);
    if (m_loading) head += " (loading " + (m_request ? m_request->absoluteString() : std::string()) + ")";
    out.line(head);
    out.indent();
    for (const auto& p : m_page.paragraphs) out.line(p);
    for (std::size_t i = 0; i < m_page.links.size(); ++i)
        out.line("[" + std::to_string(i + 1) + "] " + m_page.links[i].text + " -> " + m_page.links[i].url);
    out.outdent();
    for (const auto& child : subviews())
        if (!isLinkView(*child)) child->render(out);
}

// ---- WebViewProgress --------------------------------------------------------------------------------------

void WebViewProgress::report(float progress) {
    m_progress = progress;
    // Every value is kept in m_reports in order, and reset does not clear it.
    m_reports.push_back(progress);
    if (progressDelegate) progressDelegate->webViewProgress(*this, progress);
    if (progressBlock) progressBlock(progress);
}

void WebViewProgress::reset() { m_progress = 0; }

bool WebViewProgress::shouldStartLoadWithRequest(WebView& view, const net::Url& url, WebViewNavigationType type) {
    // Without a proxy, every load may start.
    return webViewProxyDelegate ? webViewProxyDelegate->shouldStartLoadWithRequest(view, url, type) : true;
}

void WebViewProgress::webViewDidStartLoad(WebView& view) {
    if (webViewProxyDelegate) webViewProxyDelegate->webViewDidStartLoad(view);
    // The proxy hears of the start before the progress is reported.
    report(initialProgress);
}

void WebViewProgress::webViewDidFinishLoad(WebView& view) {
    if (webViewProxyDelegate) webViewProxyDelegate->webViewDidFinishLoad(view);
    report(finalProgress);
}

void WebViewProgress::didFailLoadWithError(WebView& view, const net::Error& error) {
    if (webViewProxyDelegate) webViewProxyDelegate->didFailLoadWithError(view, error);
    // A failed load reports finalProgress as a finished one does, so the bar still completes.
    report(finalProgress);
}

// ---- ProgressBarView --------------------------------------------------------------------------------------

ProgressBarView::ProgressBarView() : ProgressBarView(Rect{}) {}

ProgressBarView::ProgressBarView(Rect frame) : View(frame), m_bar(std::make_shared<View>()) {
    userInteractionEnabled = false;
    m_bar->backgroundColor = Color::rgb(22, 126, 251);
    // The bar starts at zero width.
    m_bar->setFrame({0, 0, 0, frame.height()});
    addSubview(m_bar);
}

void ProgressBarView::setFrame(Rect frame) {
    View::setFrame(frame);
    // Keeps the bar at the progress fraction of the width: progress 0.5 in a frame 320 wide gives
    // a bar 160 wide.
    if (m_bar) m_bar->setFrame({0, 0, frame.width() * m_progress, frame.height()});
}

void ProgressBarView::setProgress(float progress, bool animated) {
    assertMainThread("ProgressBarView::setProgress");
    // Out-of-range values are clamped: 1.4 becomes 1 and -0.2 becomes 0.
    progress = std::clamp(progress, 0.0f, 1.0f);
    bool growing = progress > 0;
    m_progress = progress;
    auto weakBar = std::weak_ptr<View>(m_bar);
    double width = frame().width() * progress;
    // Only progress above zero animates; setting 0 shrinks the bar at once.
    animate(animated && growing ? barAnimationDuration : 0, [&] {
        Rect f = m_bar->frame();
        m_bar->setFrame({f.minX(), f.minY(), width, frame().height()});
    });
    if (progress >= 1) {
        // A complete load: the bar stays full for a moment, then fades away.
        auto bar = weakBar;
        // The fade is skipped if the bar or the view is gone, or if progress has dropped below 1
        // since, as when a new load starts.
        foundation::RunLoop::main().postAfter((animated ? fadeOutDelay : 0), [bar, this, alive = weak_from_this()] {
            auto b = bar.lock();
            if (!b || !alive.lock() || m_progress < 1) return;
            animate(fadeAnimationDuration, [&] { b->alpha = 0; });
        });
    } else {
        // Below full, the bar is made opaque again, undoing an earlier fade.
        animate(animated ? fadeAnimationDuration : 0, [&] { m_bar->alpha = 1; });
    }
}

void ProgressBarView::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01 || m_bar->alpha <= 0.01 || m_progress <= 0) return;
    // Rounds to the nearest percent: 0.456 gives 45.6 + 0.5 = 46.1, written as 46%.
    out.line("(loading " + std::to_string(static_cast<int>(m_progress * 100 + 0.5f)) + "%)");
}

} // namespace kit
