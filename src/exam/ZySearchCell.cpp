#include "exam/ZySearchCell.h"

#include "kit/Storyboard.h"

// Binds the storyboard's two labels to the cell's outlets.
void ZySearchCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("zydm", zydm);
    c.outlet("zymc", zymc);
}
