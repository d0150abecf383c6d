/*
 * Makes the account menu, settings menu and account screen classes known to the kit, one macro
 * call each, so scenes naming them can be built; call it before any storyboard builds them.
 */
#include "account/AccountClasses.h"

#include "account/ForgotPWTableViewController.h"
#include "account/LeftMenuViewController.h"
#include "account/PasswordSettingViewController.h"
#include "account/RegisterViewController.h"
#include "account/SettingViewController.h"
#include "account/ZkzSettingViewController.h"
#include "kit/Object.h"

void registerAccountClasses() {
    KIT_REGISTER_CLASS(LeftMenuViewController);
    KIT_REGISTER_CLASS(SettingViewController);
    KIT_REGISTER_CLASS(RegisterViewController);
    KIT_REGISTER_CLASS(ForgotPWTableViewController);
    KIT_REGISTER_CLASS(PasswordSettingViewController);
    KIT_REGISTER_CLASS(ZkzSettingViewController);
}
