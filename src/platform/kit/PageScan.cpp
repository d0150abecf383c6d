#include "kit/PageScan.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

namespace kit::detail {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isFormatting(std::string_view name) {
    return isOneOf(name,
                   {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool isHeading(std::string_view name) {
    return isOneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6"});
}

// Elements without content.
bool isVoid(std::string_view name) {
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                          "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image"});
}

// Elements whose content is text up to their own end tag (in HTML, not inside svg or math).
bool isRawText(std::string_view name) {
    return isOneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Start tags that first close an open paragraph.
bool closesParagraph(std::string_view name) {
    return isHeading(name) ||
           isOneOf(name, {"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
                          "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
                          "header",  "hgroup",  "main",    "menu",       "nav",        "ol",      "p",
                          "search",  "section", "summary", "ul",         "pre",        "listing", "li",
                          "dd",      "dt",      "hr",      "xmp",        "plaintext"});
}

bool isTablePart(std::string_view name) {
    return isOneOf(name, {"caption", "colgroup", "col", "tbody", "tfoot", "thead", "tr", "td", "th"});
}

// End tags that close their element when it is in scope, and nothing otherwise.
bool isBlockEnd(std::string_view name) {
    return isOneOf(name, {"address", "article", "aside", "blockquote", "button",     "center", "details", "dialog",
                          "dir",     "div",     "dl",    "fieldset",   "figcaption", "figure", "footer",  "header",
                          "hgroup",  "listing", "main",  "menu",       "nav",        "ol",     "pre",     "search",
                          "section", "summary", "ul",    "applet",     "marquee",    "object", "template"});
}

// HTML start tags that leave svg or math content.
bool leavesForeignContent(std::string_view name) {
    return isHeading(name) ||
           isOneOf(name, {"b",    "big", "blockquote", "body", "br",   "center", "code",  "dd",      "div",    "dl",
                          "dt",   "em",  "embed",      "hr",   "i",    "img",    "li",    "listing", "menu",   "meta",
                          "nobr", "ol",  "p",          "pre",  "ruby", "s",      "small", "span",    "strong", "strike",
                          "sub",  "sup", "table",      "tt",   "u",    "ul",     "var",   "font"});
}

bool isSpecialHtml(std::string_view name) {
    return isHeading(name) ||
           isOneOf(name,
                   {"address",    "applet",   "area",     "article",  "aside",   "base",     "basefont",  "bgsound",
                    "blockquote", "body",     "br",       "button",   "caption", "center",   "col",       "colgroup",
                    "dd",         "details",  "dir",      "div",      "dl",      "dt",       "embed",     "fieldset",
                    "figcaption", "figure",   "footer",   "form",     "frame",   "frameset", "head",      "header",
                    "hgroup",     "hr",       "html",     "iframe",   "img",     "input",    "keygen",    "li",
                    "link",       "listing",  "main",     "marquee",  "menu",    "meta",     "nav",       "noembed",
                    "noframes",   "noscript", "object",   "ol",       "p",       "param",    "plaintext", "pre",
                    "script",     "search",   "section",  "select",   "source",  "style",    "summary",   "table",
                    "tbody",      "td",       "template", "textarea", "tfoot",   "th",       "thead",     "title",
                    "tr",         "track",    "ul",       "wbr",      "xmp"});
}

enum class Space : unsigned char { Html, Svg, Math };

// What the parser's tree builder keeps while it reads a page, as far as its costs go: the open elements and
// the formatting elements it may reopen, with what it has made so far.
class TreeModel {
public:
    explicit TreeModel(const PageLimits& limits) : m_limits(limits) {}

    enum class Content { Markup, RawText, PlainText };

    bool over() const {
        return m_open.size() > m_limits.nesting || m_elements > m_limits.elements || m_attributes > m_limits.attributes;
    }

    void text() { reconstruct(); }
    void comment() { ++m_elements; }

    // What follows the tag, or nothing when the tag takes the tree past a limit.
    Content startTag(const std::string& name, std::string_view attributes, std::size_t attributeCount,
                     bool selfClosing) {
        if (attributeCount > m_limits.tagAttributes) {
            m_elements = m_limits.elements + 1;
            return Content::Markup;
        }
        if (inSelect() && !startInSelect(name)) return Content::Markup;
        if (!htmlContent() && !leavesForeignContent(name)) {
            // Inside svg or math every tag makes an element of its own (a title or style holds markup there).
            const Open& parent = m_open.back();
            const Space space = name == "svg" ? Space::Svg : name == "math" ? Space::Math : parent.space;
            made(attributeCount);
            if (!selfClosing) m_open.push_back({name, space, isIntegrationPoint(space, name), nullptr});
            return Content::Markup;
        }
        if (isOneOf(name, {"html", "body"})) {
            // The parser adds their attributes to the page's own html and body elements, comparing each with
            // all these hold: together they may hold as many as one tag.
            m_rootAttributes += attributeCount;
            if (m_rootAttributes > m_limits.tagAttributes) m_elements = m_limits.elements + 1;
            return Content::Markup;
        }
        if (name == "head" || name == "frameset") return Content::Markup;
        if (name == "isindex") {
            // The parser makes a form of five elements in its place.
            reconstruct();
            for (int part = 0; part < 5; ++part)
                made(part == 3 ? attributeCount : 0);
            return Content::Markup;
        }
        if (name == "form") {
            if (m_form) return Content::Markup;
            m_form = true;
            closeParagraph();
            push(name, attributeCount);
            return Content::Markup;
        }
        if (name == "svg" || name == "math") {
            reconstruct();
            made(attributeCount);
            if (!selfClosing) m_open.push_back({name, name == "svg" ? Space::Svg : Space::Math, false, nullptr});
            return Content::Markup;
        }
        if (isVoid(name)) {
            if (name == "hr")
                closeParagraph();
            else
                reconstruct();
            made(attributeCount);
            return Content::Markup;
        }
        if (isRawText(name)) {
            if (name == "xmp") closeParagraph();
            reconstruct();
            // Open only until its end tag, which ends its text.
            made(attributeCount);
            if (m_open.size() + 1 > m_limits.nesting) m_elements = m_limits.elements + 1;
            return Content::RawText;
        }
        if (isTablePart(name)) {
            startTablePart(name, attributeCount);
            return Content::Markup;
        }
        if (closesParagraph(name)) {
            if (name == "li") closeListItem({"li"});
            if (name == "dd" || name == "dt") closeListItem({"dd", "dt"});
            closeParagraph();
            if (isHeading(name) && !m_open.empty() && isHtml(m_open.back()) && isHeading(m_open.back().name))
                popTo(m_open.size() - 1);
            push(name, attributeCount);
            return name == "plaintext" ? Content::PlainText : Content::Markup;
        }
        if (name == "table") {
            push(name, attributeCount);
            return Content::Markup;
        }
        if (name == "button") {
            if (auto at = inScope([](const Open& e) { return isHtml(e) && e.name == "button"; }, Scope::Default);
                at != npos)
                popTo(at);
        }
        if (name == "a" && lastFormatting("a")) endFormatting("a");
        if (name == "option" || name == "optgroup") {
            if (!m_open.empty() && isHtml(m_open.back()) && m_open.back().name == "option") popTo(m_open.size() - 1);
        }
        reconstruct();
        if (name == "nobr" &&
            inScope([](const Open& e) { return isHtml(e) && e.name == "nobr"; }, Scope::Default) != npos) {
            endFormatting("nobr");
            reconstruct();
        }
        if (isFormatting(name))
            pushFormatting(name, attributes, attributeCount);
        else
            push(name, attributeCount);
        return Content::Markup;
    }

    void endTag(const std::string& name) {
        if (inSelect()) {
            endInSelect(name);
            return;
        }
        // Inside svg or math an end tag closes the nearest foreign element of its name; reaching HTML it is
        // read as HTML.
        for (std::size_t k = m_open.size(); k-- > 0 && !isHtml(m_open[k]);) {
            if (lower(m_open[k].name) == name) {
                popTo(k);
                return;
            }
        }
        if (isOneOf(name, {"html", "head", "body"})) return;
        if (name == "br") {
            reconstruct();
            made(0);
        } else if (name == "p") {
            if (auto at = inScope(named("p"), Scope::Button); at != npos)
                popTo(at);
            else
                made(0); // an empty paragraph
        } else if (name == "li") {
            if (auto at = inScope(named("li"), Scope::ListItem); at != npos) popTo(at);
        } else if (name == "dd" || name == "dt") {
            if (auto at = inScope(named(name), Scope::Default); at != npos) popTo(at);
        } else if (isHeading(name)) {
            if (auto at = inScope([](const Open& e) { return isHtml(e) && isHeading(e.name); }, Scope::Default);
                at != npos)
                popTo(at);
        } else if (name == "form") {
            // The form element alone leaves; what it holds stays open.
            m_form = false;
            if (auto at = inScope(named("form"), Scope::Default); at != npos)
                m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (isBlockEnd(name)) {
            if (auto at = inScope(named(name), Scope::Default); at != npos) popTo(at);
        } else if (name == "table" || isTablePart(name)) {
            if (auto at = inScope(named(name), Scope::Table); at != npos) popTo(at);
        } else if (isFormatting(name)) {
            endFormatting(name);
        } else {
            anyOtherEnd(name);
        }
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // A formatting element the parser may reopen (its list keeps at most three alike after each other).
    struct Formatting {
        std::string name;
        std::string attributes;
        std::size_t attributeCount = 0;
        bool open = false;
    };
    struct Open {
        std::string name;
        Space space = Space::Html;
        // An svg or math element whose content is HTML again.
        bool integration = false;
        Formatting* formatting = nullptr;
    };
    enum class Scope { Default, Button, ListItem, Table };

    static bool isHtml(const Open& e) { return e.space == Space::Html; }
    static bool isSpecial(const Open& e) { return isHtml(e) ? isSpecialHtml(e.name) : e.integration; }
    static bool isIntegrationPoint(Space space, std::string_view name) {
        if (space == Space::Svg) return isOneOf(lower(name), {"foreignobject", "desc", "title"});
        if (space == Space::Math) return isOneOf(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
        return false;
    }
    static std::function<bool(const Open&)> named(const std::string& name) {
        return [name](const Open& e) { return isHtml(e) && e.name == name; };
    }

    bool htmlContent() const { return m_open.empty() || isHtml(m_open.back()) || m_open.back().integration; }

    // A select holds options and option groups only.
    bool inSelect() const {
        for (std::size_t k = m_open.size(), seen = 0; k-- > 0 && seen < 3; ++seen) {
            const Open& e = m_open[k];
            if (!isHtml(e)) return false;
            if (e.name == "select") return true;
            if (e.name != "option" && e.name != "optgroup") return false;
        }
        return false;
    }

    std::size_t selectAt() const {
        for (std::size_t k = m_open.size(); k-- > 0;)
            if (isHtml(m_open[k]) && m_open[k].name == "select") return k;
        return npos;
    }

    // True when the tag is to be read as outside the select (which it closed first).
    bool startInSelect(const std::string& name) {
        if (name == "option" || name == "optgroup") {
            if (isHtml(m_open.back()) && m_open.back().name == "option") popTo(m_open.size() - 1);
            if (name == "optgroup" && isHtml(m_open.back()) && m_open.back().name == "optgroup")
                popTo(m_open.size() - 1);
            push(name, 0);
            return false;
        }
        if (name == "select" || name == "input" || name == "keygen" || name == "textarea" || name == "table" ||
            isTablePart(name)) {
            popTo(selectAt());
            return name != "select";
        }
        return isOneOf(name, {"script", "style", "template"});
    }

    void endInSelect(const std::string& name) {
        if (name == "option" || name == "optgroup" || name == "select") {
            for (std::size_t k = m_open.size(); k-- > 0;) {
                if (m_open[k].name == name) {
                    popTo(k);
                    return;
                }
                if (m_open[k].name == "select") return;
            }
        }
    }

    template <typename Match> std::size_t inScope(Match match, Scope scope) const {
        for (std::size_t k = m_open.size(); k-- > 0;) {
            const Open& e = m_open[k];
            if (match(e)) return k;
            if (!isHtml(e)) {
                if (e.integration && scope != Scope::Table) return npos;
                continue;
            }
            if (scope == Scope::Table) {
                if (isOneOf(e.name, {"html", "table", "template"})) return npos;
                continue;
            }
            if (isOneOf(e.name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}))
                return npos;
            if (scope == Scope::Button && e.name == "button") return npos;
            if (scope == Scope::ListItem && (e.name == "ol" || e.name == "ul")) return npos;
        }
        return npos;
    }

    void made(std::size_t attributeCount) {
        ++m_elements;
        m_attributes += attributeCount;
    }

    void push(const std::string& name, std::size_t attributeCount, Formatting* formatting = nullptr) {
        made(attributeCount);
        m_open.push_back({name, Space::Html, false, formatting});
    }

    // Keeps the elements below index.
    void popTo(std::size_t index) {
        if (index == npos) return;
        for (std::size_t k = index; k < m_open.size(); ++k)
            if (m_open[k].formatting) m_open[k].formatting->open = false;
        m_open.resize(index);
    }

    void closeParagraph() {
        if (auto at = inScope(named("p"), Scope::Button); at != npos) popTo(at);
    }

    // An item closes the open item of its kind unless a special element other than address, div and p lies
    // between.
    void closeListItem(std::initializer_list<std::string_view> kinds) {
        for (std::size_t k = m_open.size(); k-- > 0;) {
            const Open& e = m_open[k];
            if (isHtml(e) && isOneOf(e.name, kinds)) {
                popTo(k);
                return;
            }
            if (isSpecial(e) && !(isHtml(e) && isOneOf(e.name, {"address", "div", "p"}))) return;
        }
    }

    // Table parts go only where a table is open, which the parser completes with the parts it implies.
    void startTablePart(const std::string& name, std::size_t attributeCount) {
        if (inScope(named("table"), Scope::Table) == npos) return;
        auto top = [this] { return m_open.back().name; };
        if (name == "td" || name == "th") {
            if (auto at = inScope([](const Open& e) { return isHtml(e) && (e.name == "td" || e.name == "th"); },
                                  Scope::Table);
                at != npos)
                popTo(at);
            if (top() == "table") push("tbody", 0);
            if (isOneOf(top(), {"tbody", "thead", "tfoot"})) push("tr", 0);
        } else if (name == "tr") {
            if (auto at = inScope(named("tr"), Scope::Table); at != npos) popTo(at);
            if (top() == "table") push("tbody", 0);
        } else if (name == "tbody" || name == "thead" || name == "tfoot") {
            if (auto at = inScope(
                    [](const Open& e) {
                        return isHtml(e) && isOneOf(e.name, {"tbody", "thead", "tfoot"});
                    },
                    Scope::Table);
                at != npos)
                popTo(at);
        } else if (name == "col") {
            made(attributeCount);
            made(0); // the column group it implies
            return;
        }
        push(name, attributeCount);
    }

    Formatting* lastFormatting(const std::string& name) {
        for (auto it = m_formatting.rbegin(); it != m_formatting.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

    // The entry leaves the list (and the element it stands for, if open, stops being reopenable).
    void forget(Formatting* entry) {
        for (auto& e : m_open)
            if (e.formatting == entry) e.formatting = nullptr;
        m_formatting.remove_if([entry](const Formatting& f) { return &f == entry; });
    }

    void pushFormatting(const std::string& name, std::string_view attributes, std::size_t attributeCount) {
        Formatting* earliest = nullptr;
        int alike = 0;
        for (auto& f : m_formatting)
            if (f.name == name && f.attributes == attributes && alike++ == 0) earliest = &f;
        if (alike >= 3) forget(earliest);
        m_formatting.push_back({name, std::string(attributes), attributeCount, true});
        push(name, attributeCount, &m_formatting.back());
    }

    // The parser reopens, in order, the formatting elements of its list closed since they were opened.
    void reconstruct() {
        auto it = m_formatting.end();
        while (it != m_formatting.begin() && !std::prev(it)->open)
            --it;
        for (; it != m_formatting.end() && !over(); ++it) {
            it->open = true;
            push(it->name, it->attributeCount, &*it);
        }
    }

    std::size_t indexOf(const Formatting* entry) const {
        for (std::size_t k = m_open.size(); k-- > 0;)
            if (m_open[k].formatting == entry) return k;
        return npos;
    }

    // The end tag of a formatting element: closed at once when nothing special was opened inside it; otherwise
    // the parser copies it (and up to three formatting elements inside it) past each special element, for up
    // to eight rounds.
    void endFormatting(const std::string& name) {
        Formatting* entry = lastFormatting(name);
        if (!entry) {
            anyOtherEnd(name);
            return;
        }
        if (!entry->open) {
            forget(entry);
            return;
        }
        if (inScope([entry](const Open& e) { return e.formatting == entry; }, Scope::Default) == npos) return;
        for (int round = 0; round < 8 && !over(); ++round) {
            std::size_t at = indexOf(entry);
            std::size_t block = at + 1;
            while (block < m_open.size() && !isSpecial(m_open[block]))
                ++block;
            if (block == m_open.size()) {
                popTo(at);
                forget(entry);
                return;
            }
            int counter = 0;
            for (std::size_t k = block; k-- > at + 1;) {
                Open& node = m_open[k];
                if (++counter > 3 && node.formatting) {
                    Formatting* gone = node.formatting;
                    forget(gone);
                }
                if (!node.formatting)
                    m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(k));
                else
                    made(node.formatting->attributeCount);
            }
            // The copy of the formatting element goes inside the special one, and stays open.
            made(entry->attributeCount);
            Open moved = m_open[at];
            m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(at));
            std::size_t specialAt = at;
            while (specialAt < m_open.size() && !isSpecial(m_open[specialAt]))
                ++specialAt;
            m_open.insert(m_open.begin() + static_cast<std::ptrdiff_t>(std::min(specialAt + 1, m_open.size())), moved);
        }
    }

    // The end tag of any other element closes the nearest open element of its name, unless a special element
    // lies before it.
    void anyOtherEnd(const std::string& name) {
        for (std::size_t k = m_open.size(); k-- > 0;) {
            const Open& e = m_open[k];
            if (isHtml(e) && e.name == name) {
                popTo(k);
                return;
            }
            if (isSpecial(e)) return;
        }
    }

    const PageLimits& m_limits;
    std::vector<Open> m_open;
    std::list<Formatting> m_formatting;
    std::size_t m_elements = 0;
    std::size_t m_attributes = 0;
    std::size_t m_rootAttributes = 0;
    bool m_form = false;
};

// The end of a tag whose name ends at from: the offset of its ">" (n when the page ends first), with its
// attributes counted and whether it closes itself ("/>").
struct TagEnd {
    std::size_t at = 0;
    std::size_t attributes = 0;
    bool selfClosing = false;
};

TagEnd readAttributes(std::string_view html, std::size_t from) {
    const std::size_t n = html.size();
    TagEnd end;
    std::size_t r = from;
    for (;;) {
        bool slash = false;
        while (r < n && (isSpace(html[r]) || html[r] == '/'))
            slash = html[r++] == '/';
        if (r >= n) break;
        if (html[r] == '>') {
            end.selfClosing = slash;
            break;
        }
        // A name (its first character may be "="), then perhaps "=" and a value.
        ++r;
        while (r < n && !isSpace(html[r]) && html[r] != '/' && html[r] != '>' && html[r] != '=')
            ++r;
        ++end.attributes;
        std::size_t s = r;
        while (s < n && isSpace(html[s]))
            ++s;
        if (s >= n || html[s] != '=') continue;
        r = s + 1;
        while (r < n && isSpace(html[r]))
            ++r;
        if (r < n && (html[r] == '"' || html[r] == '\'')) {
            const std::size_t close = html.find(html[r], r + 1);
            r = close == std::string_view::npos ? n : close + 1;
        } else {
            while (r < n && !isSpace(html[r]) && html[r] != '>')
                ++r;
        }
    }
    end.at = r;
    return end;
}

// Where raw text that starts at from ends: at its "</name", or npos when it runs to the end of the page.
std::size_t rawTextEnd(std::string_view html, std::size_t from, const std::string& name) {
    for (std::size_t at = from;; at += 2) {
        at = html.find("</", at);
        if (at == std::string_view::npos) return at;
        const std::size_t after = at + 2 + name.size();
        if (lower(html.substr(at + 2, name.size())) == name &&
            (after >= html.size() || isSpace(html[after]) || html[after] == '/' || html[after] == '>'))
            return at;
    }
}

} // namespace

std::size_t pageCut(std::string_view html, const PageLimits& limits) {
    std::size_t cut = std::string_view::npos;
    if (html.size() > limits.bytes) {
        // Never inside a character.
        cut = limits.bytes;
        while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xC0) == 0x80)
            --cut;
        html = html.substr(0, cut);
    }
    const std::size_t n = html.size();
    TreeModel tree(limits);
    std::size_t i = 0;
    std::size_t textFrom = 0; // where text not yet told to the tree begins
    auto textBefore = [&](std::size_t at) {
        if (textFrom < at) tree.text();
        return !tree.over();
    };
    while (i < n) {
        const std::size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            if (!textBefore(n)) return textFrom;
            break;
        }
        const std::size_t markup = lt;
        if (html.substr(lt, 4) == "<!--") {
            if (!textBefore(lt)) return textFrom;
            const std::size_t close = html.find("-->", lt + 4);
            tree.comment();
            if (tree.over()) return markup;
            if (close == std::string_view::npos) break;
            i = textFrom = close + 3;
            continue;
        }
        const bool isEnd = lt + 1 < n && html[lt + 1] == '/';
        const std::size_t p = lt + (isEnd ? 2 : 1);
        if (p < n && !isEnd && (html[p] == '!' || html[p] == '?')) {
            // A doctype or a comment of another form.
            if (!textBefore(lt)) return textFrom;
            const std::size_t close = html.find('>', lt);
            tree.comment();
            if (tree.over()) return markup;
            if (close == std::string_view::npos) break;
            i = textFrom = close + 1;
            continue;
        }
        if (p >= n || !std::isalpha(static_cast<unsigned char>(html[p]))) {
            i = lt + 1; // a "<" of the text
            continue;
        }
        std::size_t q = p;
        while (q < n && !isSpace(html[q]) && html[q] != '/' && html[q] != '>')
            ++q;
        const std::string name = lower(html.substr(p, q - p));
        const TagEnd end = readAttributes(html, q);
        // A tag the page ends inside is never read.
        if (end.at >= n) break;
        if (!textBefore(lt)) return textFrom;
        i = textFrom = end.at + 1;
        if (isEnd) {
            tree.endTag(name);
            continue;
        }
        const auto content = tree.startTag(name, html.substr(q, end.at - q), end.attributes, end.selfClosing);
        if (tree.over()) return markup;
        if (content == TreeModel::Content::PlainText) break;
        if (content == TreeModel::Content::RawText) {
            const std::size_t close = rawTextEnd(html, i, name);
            if (close == std::string_view::npos) break;
            i = textFrom = close;
        }
    }
    return cut;
}

} // namespace kit::detail
