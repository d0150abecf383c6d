#pragma once

#include "community/CollectionModel.h"

#include "kit/TableView.h"

#include <memory>

// One favourite in the favourites list: its picture, title, description and time. Laid out in the nib
// "CollectionCell" (reuse identifier "CollectionCell").
class CollectionCell : public kit::TableViewCell {
public:
    CollectionCell();

    std::weak_ptr<kit::ImageView> cimageView;
    std::weak_ptr<kit::Label> titleLabel;
    std::weak_ptr<kit::Label> text1Label;
    std::weak_ptr<kit::Label> timeLabel;

    // Fills the labels and asks the image loader for the picture, with "aio_image_fail" until it comes.
    void show(const CollectionModel& record);

    void connect(kit::Connections& c) override;
};
