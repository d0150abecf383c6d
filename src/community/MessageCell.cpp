/*
 * Shows one message category: an icon in the standard image view, and a name and a preview text in
 * two labels connected from the nib. The three setters cache the last value and touch the view
 * only when it changes. setModel goes through loadModelData to setupview instead, which writes the
 * record's texts straight into the labels and leaves the cached texts as they were.
 */
#include "community/MessageCell.h"

#include "kit/Storyboard.h"

MessageCell::MessageCell() : kit::TableViewCell(kit::CellStyle::Default, "MessageCell") {}

void MessageCell::setImage(std::optional<kit::Image> image) {
    if (image == m_image) return;
    m_image = std::move(image);
    // No icon leaves the standard image view empty, so a reused row shows none of its former row's icon.
    if (m_image) imageView().image = *m_image;
    else imageView().image.reset();
}

void MessageCell::setName(const std::string& title) {
    // When the row shows the same name again, comparing it with the cached text skips the label
    // write.
    if (title == m_title) return;
    m_title = title;
    if (auto label = titleLabel.lock()) label->text = m_title;
}

void MessageCell::setDec(const std::string& content) {
    if (content == m_content) return;
    m_content = content;
    if (auto label = contentLabel.lock()) label->text = m_content;
}

void MessageCell::setModel(std::shared_ptr<MessageCellModel> model) {
    m_model = std::move(model);
    loadModelData();
}

void MessageCell::loadModelData() { setupview(); }

void MessageCell::setupview() {
    // With no model, a default record shows both labels empty, so a reused cell drops its former
    // texts.
    const MessageCellModel empty;
    const MessageCellModel& record = m_model ? *m_model : empty;
    if (auto label = titleLabel.lock()) label->text = record.title.value_or("");
    if (auto label = contentLabel.lock()) label->text = record.content.value_or("");
}

std::shared_ptr<MessageCell> MessageCell::createMessageCell() {
    return kit::nib::loadFirst<MessageCell>("MessageCell", nullptr);
}

void MessageCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("titleLabel", titleLabel);
    c.outlet("contentLabel", contentLabel);
}
