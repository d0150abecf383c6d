/*
 * Makes the order list and both of its cells known to the class registry.
 */
#include "orders/OrdersClasses.h"

#include "kit/Object.h"
#include "orders/OrderCells.h"
#include "orders/OrdersController.h"

void registerOrdersClasses() {
    KIT_REGISTER_CLASS(OrdersController);
    KIT_REGISTER_CLASS(FirstCell);
    KIT_REGISTER_CLASS(SecondCell);
}
