/*
 * Fills all seven fields of a score from the reply element's keys of the same names, each kept in
 * its text form.
 */
#include "exam/ScoreDataModel.h"

ScoreDataModel::ScoreDataModel(const foundation::Json& dict) {
    auto read = [&](const char* key, Text& into) { into = foundation::textForm(foundation::find(dict, key)); };
    read("uid", uid);
    read("cjid", cjid);
    read("kmdm", kmdm);
    read("kmmc", kmmc);
    read("score", score);
    read("kstime", kstime);
    read("zkzh", zkzh);
}
