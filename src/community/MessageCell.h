#pragma once

#include "community/MessageCellModel.h"

#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>

// One message category in the category list: its icon in the cell's standard image view, its name and a
// preview text. Laid out in the nib "MessageCell" (reuse identifier "MessageCell").
class MessageCell : public kit::TableViewCell {
public:
    MessageCell();

    std::weak_ptr<kit::Label> titleLabel;
    std::weak_ptr<kit::Label> contentLabel;

    const std::optional<kit::Image>& image() const { return m_image; }
    const std::string& title() const { return m_title; }
    const std::string& content() const { return m_content; }
    const std::shared_ptr<MessageCellModel>& model() const { return m_model; }

    // Each stores the value and shows it, only when it differs from the one stored.
    void setImage(std::optional<kit::Image> image);
    void setName(const std::string& title);
    void setDec(const std::string& content);
    // Keeps the record and shows its name and preview text.
    void setModel(std::shared_ptr<MessageCellModel> model);
    void loadModelData();
    void setupview();

    static std::shared_ptr<MessageCell> createMessageCell();
    static std::string getMessageCellID() { return "MessageCell"; }

    void connect(kit::Connections& c) override;

private:
    std::optional<kit::Image> m_image;
    std::string m_title;
    std::string m_content;
    std::shared_ptr<MessageCellModel> m_model;
};
