#include "kit/View.h"

#include "kit/Internal.h"
#include "kit/Renderer.h"
#include "kit/ViewController.h"

#include "foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kit {

namespace {
// The responder is held weakly: a view whose last owner lets go stops being the responder at that moment,
// before any of its destructors run, so nobody reaches a half-destroyed field through firstResponder(). The
// address is kept for views no shared pointer owns; ~View clears it for those. Guarded because a view may be
// destroyed off the main thread when a background completion held it last.
std::mutex g_responderMutex;
View* g_responder = nullptr;
std::weak_ptr<Object> g_responderOwner;
bool g_responderOwned = false;

View* currentResponder() {
    std::lock_guard lock(g_responderMutex);
    if (g_responder && g_responderOwned && g_responderOwner.expired()) {
        g_responder = nullptr;
        g_responderOwned = false;
    }
    return g_responder;
}

void clearResponderIf(const View* view) {
    std::lock_guard lock(g_responderMutex);
    if (g_responder != view) return;
    g_responder = nullptr;
    g_responderOwner.reset();
    g_responderOwned = false;
}
} // namespace

namespace detail {
void setFirstResponder(View* view) {
    std::lock_guard lock(g_responderMutex);
    g_responder = view;
    g_responderOwner = view ? view->weak_from_this() : std::weak_ptr<Object>();
    g_responderOwned = !g_responderOwner.expired();
}

std::string joinNames(const std::vector<std::string>& names) {
    if (names.empty()) return "(none)";
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}
} // namespace detail

View* firstResponder() { return currentResponder(); }

Point Touch::locationInView(const View& other) const {
    Point origin = other.convertPoint({0, 0}, nullptr);
    return {locationInWindow.x - origin.x, locationInWindow.y - origin.y};
}

View::View() { assertMainThread("View"); }

View::View(Rect frame) : m_frame(frame) { assertMainThread("View"); }

View::~View() {
    clearResponderIf(this);
    for (auto& child : m_subviews) child->m_superview = nullptr;
}

void View::setFrame(Rect frame) { m_frame = frame; }

void View::setCenter(Point c) {
    m_frame.origin = {c.x - m_frame.size.width / 2, c.y - m_frame.size.height / 2};
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), m_subviews.size()); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    assertMainThread("addSubview");
    if (!view || view.get() == this) return;
    // Keep the view alive while it moves between superviews.
    auto keep = view;
    if (view->m_superview) view->removeFromSuperview();
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
}

void View::removeFromSuperview() {
    if (!m_superview) return;
    View* parent = m_superview;
    m_superview = nullptr;
    if (View* responder = currentResponder(); responder && responder->isDescendantOf(*this))
        responder->resignFirstResponder();
    auto& siblings = parent->m_subviews;
    // From the end: views are most often taken away last first.
    auto it = std::find_if(siblings.rbegin(), siblings.rend(), [this](const auto& v) { return v.get() == this; });
    if (it != siblings.rend()) {
        auto keep = *it;  // the erase may drop the last owner; finish with this view first
        siblings.erase(std::next(it).base());
    }
}

void View::removeAllSubviews() {
    removeSubviews([](const View&) { return true; });
}

void View::removeSubviews(const std::function<bool(const View&)>& leaves) {
    assertMainThread("removeSubviews");
    // The responder resigns first, while the views are still in the tree to find it in: it leaves when the
    // subview it lies in does.
    if (View* responder = currentResponder()) {
        const View* within = responder;
        while (within && within->m_superview != this) within = within->m_superview;
        if (within && leaves(*within)) responder->resignFirstResponder();
    }
    // The views that leave are kept until the subviews are settled: the last owner of one may be this list.
    std::vector<std::shared_ptr<View>> leaving;
    auto stays = std::stable_partition(m_subviews.begin(), m_subviews.end(),
                                       [&](const std::shared_ptr<View>& child) { return !leaves(*child); });
    leaving.assign(std::make_move_iterator(stays), std::make_move_iterator(m_subviews.end()));
    m_subviews.erase(stays, m_subviews.end());
    for (const auto& child : leaving) child->m_superview = nullptr;
}

void View::bringSubviewToFront(View& view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
}

bool View::isDescendantOf(const View& ancestor) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == &ancestor) return true;
    return false;
}

View* View::viewWithTag(int wanted) {
    if (tag == wanted) return this;
    for (auto& child : m_subviews)
        if (View* found = child->viewWithTag(wanted)) return found;
    return nullptr;
}

View* View::viewWithOutletName(const std::string& name) {
    if (outletName == name) return this;
    for (auto& child : m_subviews)
        if (View* found = child->viewWithOutletName(name)) return found;
    return nullptr;
}

Point View::convertPoint(Point p, const View* to) const {
    for (const View* v = this; v; v = v->m_superview) {
        p.x += v->m_frame.origin.x - v->m_boundsOrigin.x;
        p.y += v->m_frame.origin.y - v->m_boundsOrigin.y;
    }
    if (to) {
        Point origin = to->convertPoint({0, 0}, nullptr);
        p.x -= origin.x;
        p.y -= origin.y;
    }
    return p;
}

Rect View::frameInWindow() const {
    Point origin = convertPoint({m_boundsOrigin.x, m_boundsOrigin.y}, nullptr);
    return {origin, m_frame.size};
}

ViewController* View::nearestController() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_controller) return v->m_controller;
    return nullptr;
}

bool View::endEditing(bool /*force*/) {
    if (View* responder = currentResponder(); responder && responder->isDescendantOf(*this))
        return responder->resignFirstResponder();
    return true;
}

bool View::isFirstResponder() const { return currentResponder() == this; }

bool View::resignFirstResponder() {
    clearResponderIf(this);
    return true;
}

bool View::isHiddenOnScreen() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->hidden || v->alpha <= 0.01) return true;
    return false;
}

void View::addTapGestureRecognizer(std::function<void(View&, const Touch&)> handler) {
    m_tapHandlers.push_back(std::move(handler));
}

void View::fireTapGestureRecognizers(const Touch& touch) {
    auto keep = weak_from_this().lock();
    auto handlers = m_tapHandlers;
    for (auto& handler : handlers) handler(*this, touch);
}

void View::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    renderSubviews(out);
}

void View::renderSubviews(RenderContext& out) const {
    for (const auto& child : m_subviews) child->render(out);
}

namespace {

std::atomic<std::size_t> g_animationsInFlight{0};

// Counts one animation while its completion waits on the run loop: until it has run, or until the loop drops
// it unrun (a reset), whichever destroys the last copy of the task first.
struct AnimationInFlight {
    AnimationInFlight() { ++g_animationsInFlight; }
    ~AnimationInFlight() { --g_animationsInFlight; }
    AnimationInFlight(const AnimationInFlight&) = delete;
    AnimationInFlight& operator=(const AnimationInFlight&) = delete;
};

} // namespace

void animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
    animate(duration, 0, changes, std::move(completion));
}

void animate(double duration, double delay, const std::function<void()>& changes,
             std::function<void(bool)> completion) {
    assertMainThread("animate");
    if (changes) changes();
    if (!completion) return;
    // Completions never run inside the call, even for a zero duration, as on the phone.
    foundation::RunLoop::main().postAfter(
        std::max(0.0, duration + delay),
        [completion = std::move(completion), counted = std::make_shared<AnimationInFlight>()] { completion(true); });
}

std::size_t animationsInFlight() { return g_animationsInFlight; }

} // namespace kit
