#pragma once

#include "kit/TableView.h"

#include <memory>
#include <string>

// One message of a category: its heading, its text and its time. Laid out in the nib "MessageListCell"
// (reuse identifier "MessageListCell").
class MessageListCell : public kit::TableViewCell {
public:
    MessageListCell();

    std::weak_ptr<kit::Label> titleLabel;
    std::weak_ptr<kit::Label> contentLabel;
    std::weak_ptr<kit::Label> uptimeLabel;

    const std::string& title() const { return m_title; }
    const std::string& content() const { return m_content; }
    const std::string& uptime() const { return m_uptime; }

    // Each stores the text and shows it, only when it differs from the one stored.
    void setName(const std::string& title);
    void setDec(const std::string& content);
    void setUptime(const std::string& uptime);

    static std::shared_ptr<MessageListCell> createMessageListCell();
    static std::string getMessageListCellID() { return "MessageListCell"; }

    void connect(kit::Connections& c) override;

private:
    std::string m_title;
    std::string m_content;
    std::string m_uptime;
};
