/*
 * Registers the five activity screen classes under their names, so that storyboards naming them
 * can create them.
 */
#include "community/ActivityClasses.h"

#include "community/ActivityViewController.h"
#include "community/JoinActViewController.h"
#include "community/MovableAddController.h"
#include "community/MovableInfoViewController.h"
#include "community/MovableListController.h"
#include "kit/Object.h"

void registerActivityClasses() {
    KIT_REGISTER_CLASS(MovableListController);
    KIT_REGISTER_CLASS(ActivityViewController);
    KIT_REGISTER_CLASS(MovableInfoViewController);
    KIT_REGISTER_CLASS(JoinActViewController);
    KIT_REGISTER_CLASS(MovableAddController);
}
