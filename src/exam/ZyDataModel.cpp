/*
 * Reads one major's code and name from a reply element.
 */
#include "exam/ZyDataModel.h"

ZyDataModel::ZyDataModel(const foundation::Json& dict) {
    zydm = foundation::textForm(foundation::find(dict, "zydm"));
    zymc = foundation::textForm(foundation::find(dict, "zymc"));
}
