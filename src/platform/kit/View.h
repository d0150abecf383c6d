#pragma once

#include "kit/Geometry.h"
#include "kit/Graphics.h"
#include "kit/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class View;
class ViewController;
class RenderContext;

// Layer properties: stored so screens can set them and tests can read them; nothing is drawn.
struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::blackColor();
    Color shadowColor = Color::blackColor();
    Size shadowOffset{0, -3};
    double shadowOpacity = 0;
    double shadowRadius = 3;
    bool masksToBounds = false;
};

// A touch as a control's action sees it: where it happened and on which view.
struct Touch {
    Point locationInWindow;
    View* view = nullptr;
    // The location in another view's coordinates (a table's, to find the touched row).
    Point locationInView(const View& other) const;
};

enum AutoresizingMask : unsigned {
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

enum class TextAlignment { Left, Center, Right };

// A plain view: a retained tree of stored properties. Subviews are owned; the superview pointer is not.
class View : public Object {
public:
    View();
    explicit View(Rect frame);
    ~View() override;

    Rect frame() const { return m_frame; }
    virtual void setFrame(Rect frame);
    // Origin is the scroll offset for scrolling views (tables); zero otherwise.
    Rect bounds() const { return {m_boundsOrigin, m_frame.size}; }
    void setBoundsOrigin(Point origin) { m_boundsOrigin = origin; }
    Point center() const { return m_frame.center(); }
    void setCenter(Point c);

    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    // Removing the last subview is immediate; one further from the end costs its distance from the end.
    void removeFromSuperview();
    // Removes every subview, or those the predicate picks, in one pass over the subviews: many views leave
    // in the time of one pass, not one search each.
    void removeAllSubviews();
    void removeSubviews(const std::function<bool(const View&)>& leaves);
    void bringSubviewToFront(View& view);
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    View* superview() const { return m_superview; }
    std::shared_ptr<View> shared() { return self<View>(); }
    bool isDescendantOf(const View& ancestor) const;  // true for the view itself

    // Depth first, this view included.
    View* viewWithTag(int tag);
    // Depth first: the first view of the file's outlet name.
    View* viewWithOutletName(const std::string& name);

    // Coordinates: a point of this view in the window (to == nullptr) or in another view of the same tree.
    Point convertPoint(Point p, const View* to) const;
    Rect frameInWindow() const;

    // The controller whose root view this is, if any.
    ViewController* owningController() const { return m_controller; }
    // The nearest controller up the tree (the phone's responder chain).
    ViewController* nearestController() const;

    // Resigns the first responder if it is this view or inside it.
    bool endEditing(bool force);
    virtual bool isFirstResponder() const;
    virtual bool resignFirstResponder();

    // Hidden itself or below a hidden ancestor, or fully transparent.
    bool isHiddenOnScreen() const;

    virtual void layoutSubviews() {}

    // A tap recogniser on a plain view (a label or picture that reacts to a tap); the Driver's taps fire them.
    void addTapGestureRecognizer(std::function<void(View& view, const Touch& touch)> handler);
    bool hasTapGestureRecognizers() const { return !m_tapHandlers.empty(); }
    void fireTapGestureRecognizers(const Touch& touch);

    // The name of this view in its storyboard or nib (the outlet that points at it), for finders and errors.
    std::string outletName;
    // The storyboard/nib action names bound to this view, for finders ("login:").
    std::vector<std::string> actionNames;

    int tag = 0;
    bool hidden = false;
    double alpha = 1;
    Color backgroundColor = Color::clearColor();
    Color tintColor = Color::rgb(0, 122, 255);
    bool clipsToBounds = false;
    bool userInteractionEnabled = true;
    bool opaque = false;
    Layer layer;
    // Rotation of the view's transform, radians.
    double rotation = 0;
    unsigned autoresizingMask = 0;
    ContentMode contentMode = ContentMode::ScaleToFill;
    // The class name a storyboard gave this view ("SeatCell"), empty for plain kit views.
    std::string className;

    // What kind of view this is, for messages ("button", "label").
    virtual const char* kind() const { return "view"; }
    // The texts a person reads on this view itself (not its subviews): finders match these.
    virtual std::vector<std::string> visibleTexts() const { return {}; }
    // Writes this view and its visible subviews as lines of text; kinds override it to show themselves.
    virtual void render(RenderContext& out) const;

protected:
    void renderSubviews(RenderContext& out) const;

private:
    friend class ViewController;
    Rect m_frame;
    Point m_boundsOrigin;
    View* m_superview = nullptr;
    ViewController* m_controller = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::function<void(View&, const Touch&)>> m_tapHandlers;
};

// Runs changes now (the stored values take their end state at once) and the completion, with finished = true,
// after the duration on the run loop's clock.
void animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion = {});
void animate(double duration, double delay, const std::function<void()>& changes,
             std::function<void(bool)> completion = {});
// Animations whose completion has neither run nor been dropped with the run loop's tasks (a page still
// turning, a screen still sliding in): what a person waits out before reading the screen.
std::size_t animationsInFlight();

// The one first responder of the application (a field or search bar being edited).
View* firstResponder();

} // namespace kit
