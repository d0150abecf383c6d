/*
 * Fills each course field from the same-named key of one reply element, read as text through
 * textForm.
 */
#include "exam/ClassDataModel.h"

ClassDataModel::ClassDataModel(const foundation::Json& dict) {
    auto read = [&](const char* key, Text& into) { into = foundation::textForm(foundation::find(dict, key)); };
    read("zydm", zydm);
    read("zkyx", zkyx);
    read("ksfs", ksfs);
    read("kcmc", kcmc);
    read("kcdm", kcdm);
    read("xf", xf);
    read("zymc", zymc);
    read("lx", lx);
}
