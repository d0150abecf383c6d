/*
 * Fills a subject's four fields from the same-named keys of one reply element, each in its text
 * form.
 */
#include "exam/OpenClassDataModel.h"

OpenClassDataModel::OpenClassDataModel(const foundation::Json& dict) {
    auto read = [&](const char* key, Text& into) { into = foundation::textForm(foundation::find(dict, key)); };
    read("ksjd", ksjd);
    read("kmmc", kmmc);
    read("kmdm", kmdm);
    read("kssj", kssj);
}
