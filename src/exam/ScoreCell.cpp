/*
 * Binds the score row's four labels to their same-named outlets, after the base cell's own.
 */
#include "exam/ScoreCell.h"

#include "kit/Storyboard.h"

void ScoreCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("kmdm", kmdm);
    c.outlet("kmmc", kmmc);
    c.outlet("score", score);
    c.outlet("kstime", kstime);
}
