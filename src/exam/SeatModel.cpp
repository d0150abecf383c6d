/*
 * Reads the thirteen seat fields, each from the same-named key of one seat element, in its text
 * form; an element holding none of these keys leaves every field empty.
 */
#include "exam/SeatModel.h"

SeatModel::SeatModel(const foundation::Json& dict) {
    auto read = [&](const char* key, Text& into) { into = foundation::textForm(foundation::find(dict, key)); };
    read("uid", uid);
    read("uname", uname);
    read("zkzh", zkzh);
    read("kcdm", kcdm);
    read("kcmc", kcmc);
    read("kcdz", kcdz);
    read("kstime", kstime);
    read("ndm", ndm);
    read("kclng", kclng);
    read("kclat", kclat);
    read("kmmc", kmmc);
    read("ssh", ssh);
    read("zwh", zwh);
}
