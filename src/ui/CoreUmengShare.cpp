#include "ui/CoreUmengShare.h"

#include "app/CoreUMeng.h"
#include "ui/CoreSVP.h"

void CoreUmengShare::show(kit::ViewController&, const std::string&, const std::optional<kit::Image>&) {
    // Without the sharing service's application key there is no share sheet; say so instead of doing nothing.
    if (!CoreUMeng::umengGetAppKey()) {
        CoreSVP::showSVPWithType(CoreSVP::Info, "分享功能未开启", 2.0, false);
        return;
    }
    CoreSVP::showSVPWithType(CoreSVP::Info, "分享功能未开启", 2.0, false);
}
