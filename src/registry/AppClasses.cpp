/*
 * Registers every application screen class with the kit class registry: the four shell screens
 * directly, then each screen family through its own register function. launchApplication always
 * runs this registration before AppDelegate::launch, so that every class is known by name from the
 * first scene on.
 */
#include "registry/AppClasses.h"

#include "account/AccountClasses.h"
#include "app/AppDelegate.h"
#include "app/HomePageViewController.h"
#include "app/LoginViewController.h"
#include "app/NavViewController.h"
#include "app/TabBarViewController.h"
#include "community/ActivityClasses.h"
#include "community/NewsClasses.h"
#include "community/PersonalClasses.h"
#include "exam/ExamServiceClasses.h"
#include "exam/SeatClasses.h"
#include "kit/Object.h"
#include "orders/OrderFormClasses.h"
#include "orders/OrdersClasses.h"

void registerApplicationClasses() {
    KIT_REGISTER_CLASS(NavViewController);
    KIT_REGISTER_CLASS(TabBarViewController);
    KIT_REGISTER_CLASS(HomePageViewController);
    KIT_REGISTER_CLASS(LoginViewController);
    registerAccountClasses();
    registerSeatClasses();
    registerExamServiceClasses();
    registerOrderFormClasses();
    registerOrdersClasses();
    registerNewsClasses();
    registerPersonalClasses();
    registerActivityClasses();
}

std::shared_ptr<AppDelegate> launchApplication() {
    registerApplicationClasses();
    return AppDelegate::launch();
}
