/*
 * Registers the two seat controllers and the seat cell by class name, so storyboard and nib can
 * build them.
 */
#include "exam/SeatClasses.h"

#include "exam/MySeatListController.h"
#include "exam/MySeatListViewController.h"
#include "exam/SeatCell.h"
#include "kit/Object.h"

void registerSeatClasses() {
    KIT_REGISTER_CLASS(MySeatListController);
    KIT_REGISTER_CLASS(MySeatListViewController);
    KIT_REGISTER_CLASS(SeatCell);
}
