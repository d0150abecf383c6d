/*
 * Binds the cell's two labels to storyboard outlets after the base cell's own.
 */
#include "orders/kmCell.h"

#include "kit/Storyboard.h"

void kmCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("kmdm", kmdm);
    c.outlet("kmmc", kmmc);
}
