#pragma once

// Kit-internal: how much of a web page the HTML parser may read. Screens never include this.

#include <cstddef>
#include <string_view>

namespace kit::detail {

// What the parser's tree of one page may hold.
struct PageLimits {
    // Elements open inside each other at once: the parser's work at every tag grows with it.
    std::size_t nesting = 0;
    // Elements and comments the parser makes, those it makes again (a formatting element reopened at each
    // text) counted each time.
    std::size_t elements = 0;
    // Attributes those elements carry, each copy counted.
    std::size_t attributes = 0;
    // Attributes of one tag: the parser compares each with every one before it.
    std::size_t tagAttributes = 0;
    // The page's bytes read at all.
    std::size_t bytes = 0;
};

// Reads html as the parser's tree builder would, in one pass that keeps only the open elements and the
// formatting elements it may reopen, and answers where the tree would pass a limit: the offset of the tag or
// text that passes it (the page is read up to there), or npos. The counts never fall below the parser's own
// for the shapes that cost it (reopened formatting elements, elements the parser closes on its own, tables,
// svg and math); elsewhere they may be higher, never the other way.
std::size_t pageCut(std::string_view html, const PageLimits& limits);

} // namespace kit::detail
