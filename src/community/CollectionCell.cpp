/*
 * Fills a favourites row from one record: absent texts become empty labels, and the picture is
 * requested from the shared image loader with a failure image. The cell's views are weak outlets
 * bound in connect, and show skips any that is gone.
 */
#include "community/CollectionCell.h"

#include "kit/ImageLoader.h"
#include "kit/Storyboard.h"

// Built with the reuse identifier the list dequeues by.
CollectionCell::CollectionCell() : kit::TableViewCell(kit::CellStyle::Default, "CollectionCell") {}

void CollectionCell::show(const CollectionModel& record) {
    if (auto label = titleLabel.lock()) label->text = record.title.value_or("");
    if (auto label = text1Label.lock()) label->text = record.desc.value_or("");
    if (auto label = timeLabel.lock()) label->text = record.update_time.value_or("");
    // A reused cell asks anew, so the picture of the row it showed before never lands here.
    if (auto picture = cimageView.lock())
        kit::ImageLoader::shared().setImage(picture, record.pic_url.value_or(""), kit::Image::named("aio_image_fail"));
}

void CollectionCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("cimageView", cimageView);
    c.outlet("titleLabel", titleLabel);
    c.outlet("text1Label", text1Label);
    c.outlet("timeLabel", timeLabel);
}
