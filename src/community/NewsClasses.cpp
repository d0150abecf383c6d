/*
 * Registers the two news screen classes so storyboards can create them by name.
 */
#include "community/NewsClasses.h"

#include "community/NewsInfoViewController.h"
#include "community/SubNewsInfoViewController.h"
#include "kit/Object.h"

void registerNewsClasses() {
    KIT_REGISTER_CLASS(NewsInfoViewController);
    KIT_REGISTER_CLASS(SubNewsInfoViewController);
}
