#include "Entries.h"

#include "kit/WebView.h"

#include <cctype>
#include <string>

// Any bytes as a page the in-app web page fetched (the news articles, the about page, any page a link leads
// to): read into its title, paragraphs and links, every link resolved against the page's address.
namespace fuzzing {

namespace {

bool trimmedAndCollapsed(const std::string& text) {
    if (text.empty()) return true;
    if (std::isspace(static_cast<unsigned char>(text.front())) || std::isspace(static_cast<unsigned char>(text.back())))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (std::isspace(static_cast<unsigned char>(text[i])) && std::isspace(static_cast<unsigned char>(text[i - 1])))
            return false;
    return true;
}

} // namespace

int webPage(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    const std::string html(reinterpret_cast<const char*>(data), size);
    const auto page = kit::WebPage::parse(html, "http://127.0.0.1:9/news/101.html?cid=2#top");
    if (!trimmedAndCollapsed(page.title)) fail("a page title kept surrounding or repeated white space");
    for (const auto& paragraph : page.paragraphs)
        if (paragraph.empty() || !trimmedAndCollapsed(paragraph)) fail("an empty or uncollapsed paragraph");
    for (const auto& link : page.links) {
        if (!trimmedAndCollapsed(link.text)) fail("a link text kept surrounding or repeated white space");
        if (link.url.empty()) fail("a link resolved to no address");
        // A resolved address resolves to itself.
        if (kit::resolveUrl("http://127.0.0.1:9/news/101.html", link.url) != link.url &&
            link.url.find("://") != std::string::npos && link.url.rfind("http", 0) == 0)
            fail("a resolved web address did not stay as it is");
    }
    return 0;
}

} // namespace fuzzing
