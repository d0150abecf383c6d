/*
 * Registers seven classes by name so that storyboard "Activity" and the cell nibs can create them:
 * the messages, favourites and information screens with their cells. The list must name every
 * class those files use.
 */
#include "community/PersonalClasses.h"

#include "community/CollectionCell.h"
#include "community/CollectionController.h"
#include "community/InformationController.h"
#include "community/MessageCell.h"
#include "community/MessageListCell.h"
#include "community/MessageViewController.h"
#include "community/MyMessageController.h"
#include "kit/Object.h"

void registerPersonalClasses() {
    KIT_REGISTER_CLASS(MyMessageController);
    KIT_REGISTER_CLASS(MessageViewController);
    KIT_REGISTER_CLASS(MessageCell);
    KIT_REGISTER_CLASS(MessageListCell);
    KIT_REGISTER_CLASS(CollectionController);
    KIT_REGISTER_CLASS(CollectionCell);
    KIT_REGISTER_CLASS(InformationController);
}
