#pragma once

#include <string_view>

// The search bars of the major search and the open-course search refuse a change made only of punctuation:
// every ASCII punctuation character but the backslash and the vertical bar, and the full-width marks of a
// Chinese keyboard ("～｀！@＃¥％……&＊（）——＋｛｝］［“”：；‘’？／》。《，"). A deletion (empty replacement) and
// a replacement that holds any other character pass whole.
bool isRefusedSearchCharacter(char32_t character);
bool shouldRefuseSearchReplacement(std::string_view replacement);
