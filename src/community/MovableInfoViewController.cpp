/*
 * Fills the activity detail page once, when the view loads, from the record in actModel. Each
 * field goes into the view with tags 201 to 208 of the root view, and a tag that is missing or of
 * another kind is skipped. The picture view goes to ActivityPicture, which is also told when the
 * screen appears and when it leaves.
 */
#include "community/MovableInfoViewController.h"

#include "community/ActivityPicture.h"

#include "kit/Controls.h"

namespace {

// Tag 208 may be a label or a text view.
void setText(kit::View* view, const std::string& text) {
    // dynamic_cast of a null or foreign view yields null, so neither branch runs and nothing is
    // set.
    if (auto* label = dynamic_cast<kit::Label*>(view))
        label->text = text;
    else if (auto* textView = dynamic_cast<kit::TextView*>(view))
        textView->setText(text);
}

} // namespace

void MovableInfoViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("活动详情");
    // With no record, the fields of a default ActivityModel are shown; text() turns each absent
    // field into an empty string.
    const ActivityModel none;
    const ActivityModel& act = actModel ? *actModel : none;
    auto& root = view();
    auto text = [](const ActivityModel::Text& value) { return value.value_or(""); };
    setText(root.viewWithTag(201), text(act.title));
    if (auto* picture = dynamic_cast<kit::ImageView*>(root.viewWithTag(202))) {
        ActivityPicture::show(std::static_pointer_cast<kit::ImageView>(picture->shared()), act.pic_url, this);
    }
    setText(root.viewWithTag(203), text(act.actTime));
    // A join_nums of "12" reads "共有 12 人参与"; an absent count leaves an empty gap between the
    // words.
    setText(root.viewWithTag(204), "共有 " + text(act.join_nums) + " 人参与");
    setText(root.viewWithTag(205), text(act.founder));
    // The second time label shows when the activity ends; the first already shows when it starts.
    setText(root.viewWithTag(206), text(act.endTime));
    setText(root.viewWithTag(207), text(act.address));
    // The six spaces indent the start of the description.
    setText(root.viewWithTag(208), "      " + text(act.content));
}

void MovableInfoViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void MovableInfoViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    // Runs after the base call, so ActivityPicture learns of the screen once it is on view;
    // viewWillDisappear tells it of the leave the same way.
    ActivityPicture::screenShows(*this);
}

void MovableInfoViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    ActivityPicture::screenLeaves(*this);
}
