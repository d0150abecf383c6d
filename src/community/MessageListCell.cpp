/*
 * Shows one message's heading, text and time in three labels connected from the nib. The three
 * setters share store, which keeps the last text for each label and writes it to the label only
 * when it changed.
 */
#include "community/MessageListCell.h"

#include "kit/Storyboard.h"

namespace {

void store(std::string& stored, const std::string& text, const std::weak_ptr<kit::Label>& label) {
    if (text == stored) return;
    stored = text;
    // The text is stored even when the label is not connected, so title(), content() and uptime()
    // still report it.
    if (auto shown = label.lock()) shown->text = stored;
}

} // namespace

MessageListCell::MessageListCell() : kit::TableViewCell(kit::CellStyle::Default, "MessageListCell") {}

void MessageListCell::setName(const std::string& title) { store(m_title, title, titleLabel); }

void MessageListCell::setDec(const std::string& content) { store(m_content, content, contentLabel); }

void MessageListCell::setUptime(const std::string& uptime) { store(m_uptime, uptime, uptimeLabel); }

std::shared_ptr<MessageListCell> MessageListCell::createMessageListCell() {
    return kit::nib::loadFirst<MessageListCell>("MessageListCell", nullptr);
}

void MessageListCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("titleLabel", titleLabel);
    c.outlet("contentLabel", contentLabel);
    c.outlet("uptimeLabel", uptimeLabel);
}
