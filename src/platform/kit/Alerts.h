#pragma once

#include "kit/Object.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class View;
class AlertView;
class ActionSheet;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
};

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) {}
};

// What alerts and sheets share: the modal queue shows them in the order of show() and a person answers the
// front one; the delegate (held weakly: a popped screen's alert stays up and answers nobody) is called after
// the modal left the queue.
class Modal : public Object {
public:
    enum class Kind { Alert, Sheet };
    virtual Kind modalKind() const = 0;
    std::optional<std::string> title;
    std::optional<std::string> message;
    int tag = 0;
    // Button titles by index.
    virtual std::vector<std::string> buttonTitles() const = 0;
    virtual std::optional<int> cancelButtonIndex() const = 0;
    bool isVisible() const { return m_visible; }
    bool hasDelegate() const;
    // The answer, once given.
    std::optional<int> answeredIndex() const { return m_answer; }

    // The person's tap. KitError for an index out of range.
    void tapButton(int index);
    // Called after the delegate, for callers that answer with a closure instead of a delegate.
    std::function<void(int buttonIndex)> onClick;

protected:
    void enqueue();
    virtual void deliver(int index) = 0;
    bool m_visible = false;
    std::optional<int> m_answer;
    bool m_hadDelegate = false;
};

// Buttons: cancel (if any) is 0 and the others follow from 1; with no cancel button the first other button
// is 0. The list of others ends at the first absent title.
class AlertView : public Modal {
public:
    AlertView(std::optional<std::string> title, std::optional<std::string> message,
              std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
              std::vector<std::optional<std::string>> otherButtonTitles = {});
    static std::shared_ptr<AlertView> make(std::optional<std::string> title, std::optional<std::string> message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::optional<std::string>> otherButtonTitles = {});
    void show();
    int addButtonWithTitle(const std::string& title);
    Kind modalKind() const override { return Kind::Alert; }
    std::vector<std::string> buttonTitles() const override;
    std::optional<int> cancelButtonIndex() const override;

private:
    void deliver(int index) override;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::optional<std::string> m_cancel;
    std::vector<std::string> m_others;
};

// Buttons: destructive first (0), then the others, cancel last.
class ActionSheet : public Modal {
public:
    ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles = {});
    static std::shared_ptr<ActionSheet> make(std::optional<std::string> title,
                                             std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});
    void showInView(View& view);
    Kind modalKind() const override { return Kind::Sheet; }
    std::vector<std::string> buttonTitles() const override;
    std::optional<int> cancelButtonIndex() const override;
    std::optional<int> destructiveButtonIndex() const;

private:
    void deliver(int index) override;
    std::weak_ptr<ActionSheetDelegate> m_delegate;
    std::optional<std::string> m_cancel;
    std::optional<std::string> m_destructive;
    std::vector<std::string> m_others;
};

// The queue of alerts and sheets on screen, and every one ever shown (for tests).
namespace modals {
std::vector<std::shared_ptr<Modal>> visible();
std::shared_ptr<Modal> front();
const std::vector<std::shared_ptr<Modal>>& history();
// Answers the front modal by button title or index; false when nothing shows or it has no such button.
bool tap(const std::string& buttonTitle);
bool tapIndex(int index);
void reset();
} // namespace modals

} // namespace kit
