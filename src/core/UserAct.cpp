/*
 * Posts the userAct notification, with its info dictionary, through the default centre.
 */
#include "core/UserAct.h"

#include "foundation/NotificationCenter.h"

void UserAct::post(const void* sender, const char* info) {
    foundation::NotificationCenter::defaultCenter().post(name, sender, userInfo(info));
}
