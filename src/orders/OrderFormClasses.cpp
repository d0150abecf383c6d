/*
 * Makes the order form, the subject picker and its cell known to the class registry under their
 * own class names.
 */
#include "orders/OrderFormClasses.h"

#include "kit/Object.h"
#include "orders/SelectKmControllerTableViewController.h"
#include "orders/kmCell.h"
#include "orders/sorderViewController.h"

void registerOrderFormClasses() {
    KIT_REGISTER_CLASS(sorderViewController);
    KIT_REGISTER_CLASS(SelectKmControllerTableViewController);
    KIT_REGISTER_CLASS(kmCell);
}
