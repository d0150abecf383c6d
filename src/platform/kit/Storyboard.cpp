/*
 * Reads storyboard and nib XML files from the resource directory and builds the views, controllers
 * and connections they describe. loadDocument parses a file with pugixml and caches the result by
 * path and file identity. buildView and its helpers walk the elements, create each object, apply
 * its attributes, and record outlets and actions in a Build, which keeps one Connections per
 * receiving object. Build::finish connects each receiver, throws when a name in the file went
 * unclaimed, and then calls awakeFromNib on the objects it made. Storyboard instantiates scenes by
 * id, recursing for navigation roots, tabs and segue destinations, while nib::load builds a nib's
 * top-level views for an owner.
 */
#include "kit/Storyboard.h"
#include "BuildPaths.h"

#include "foundation/Files.h"

#include "kit/Application.h"
#include "kit/Internal.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <unistd.h>

namespace kit {

// ---- Bundle -----------------------------------------------------------------------------------------------

Bundle& Bundle::main() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static Bundle& bundle = *new Bundle;
    return bundle;
}

// A root given through setRoot wins. Otherwise the installed location is used, computed on the
// first call and reused after that.
std::filesystem::path Bundle::root() const {
    if (!m_root.empty()) return m_root;
    // The program's place does not change while it runs: it is looked up once, not at every resource.
    static const std::filesystem::path installed = [] {
        std::error_code ec;
        // On Linux this link names the running executable, and a resources directory beside it is
        // preferred. Any error, or no such directory, falls back to the path compiled in from
        // BuildPaths.h.
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            auto beside = exe.parent_path() / "resources";
            if (std::filesystem::is_directory(beside, ec)) return beside;
        }
        return std::filesystem::path(QIRV_SOURCE_RESOURCES);
    }();
    return installed;
}

// Setting an empty path returns root() to the installed location, since root() only uses m_root
// when it is non-empty.
void Bundle::setRoot(std::filesystem::path root) { m_root = std::move(root); }

// An empty type uses the name as given; otherwise the file is name.type, so ("Main", "storyboard")
// looks for root/Main.storyboard. Directories, missing files and filesystem errors all give
// nullopt.
std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    std::error_code ec;
    auto path = root() / (type.empty() ? name : name + "." + type);
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

// Walks the root recursively and returns names relative to it, without the extension, with forward
// slashes, and sorted. For example, root/screens/Login.nib gives "screens/Login". An error stops
// the walk, and the names found up to that point are returned.
std::vector<std::string> Bundle::resourcesOfType(const std::string& type) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != "." + type) continue;
        auto relative = std::filesystem::relative(it->path(), root(), ec);
        relative.replace_extension();
        names.push_back(relative.generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Connections ------------------------------------------------------------------------------------------

Connections::Connections(std::string context, std::string className)
    : m_context(std::move(context)), m_className(std::move(className)) {}

void Connections::action(const std::string& name, std::function<void(View&, const Touch&)> handler) {
    // The name is recorded as claimed even when the file has no such action, so the error in
    // finish can list everything the class offers.
    m_claimedActions.push_back(name);
    auto it = m_actions.find(name);
    if (it == m_actions.end()) return;
    // Every control that names this action gets the handler: on the event given in the file, or on
    // the control's primary event when the file gave none.
    for (auto& site : it->second) site.control->addTarget(site.event.value_or(site.control->primaryEvent()), handler);
    m_boundActions.insert(name);
}

// This form and the next wrap the handler into the two-argument form, so all three share one
// wiring path; the wrappers drop the touch, or both the touch and the sender.
void Connections::action(const std::string& name, std::function<void(View&)> handler) {
    action(name, std::function<void(View&, const Touch&)>(
                     [handler = std::move(handler)](View& sender, const Touch&) { handler(sender); }));
}

void Connections::action(const std::string& name, std::function<void()> handler) {
    action(name, std::function<void(View&, const Touch&)>(
                     [handler = std::move(handler)](View&, const Touch&) { handler(); }));
}

// An outlet name may appear once per receiver. A second addOutlet with the same name throws, and
// so does one for a name already bound.
void Connections::addOutlet(const std::string& name, std::shared_ptr<Object> object) {
    if (m_outlets.count(name) || m_bound.count(name))
        throw KitError(m_context + ": outlet \"" + name + "\" is named twice");
    m_outlets[name] = std::move(object);
}

// Several controls may share one action name. Each is kept as a site, and a single action() call
// wires all of them.
void Connections::addAction(const std::string& name, Control* control, std::optional<ControlEvent> event) {
    m_actions[name].push_back({control, event});
}

// Names the view kind found in the file. The kind is "object" for a non-view object or a name the
// file never gave. This method always throws.
void Connections::wrongType(const std::string& name) const {
    auto it = m_outlets.find(name);
    std::string kind = "object";
    if (it != m_outlets.end())
        if (auto* view = dynamic_cast<View*>(it->second.get())) kind = view->kind();
    throw KitError(m_context + ": outlet \"" + name + "\" of class " + m_className + " is a " + kind +
                   " in the file, which the class cannot hold there");
}

// Runs after the receiver's connect. Any outlet in the file that is not bound, or any action that
// is not bound, throws, listing the names the class claimed. Outlets are checked before actions.
void Connections::finish() {
    for (const auto& [name, object] : m_outlets)
        if (!m_bound.count(name))
            throw KitError(m_context + ": class " + m_className + " has no outlet \"" + name +
                           "\"; its outlets: " + detail::joinNames(m_claimedOutlets));
    for (const auto& [name, sites] : m_actions)
        if (!m_boundActions.count(name))
            throw KitError(m_context + ": class " + m_className + " has no action \"" + name +
                           "\"; its actions: " + detail::joinNames(m_claimedActions));
}

// ---- building objects from XML ----------------------------------------------------------------------------

namespace detail {
struct StoryboardDocument {
    pugi::xml_document xml;
    std::filesystem::path file;
};
} // namespace detail

namespace {

using Doc = std::shared_ptr<detail::StoryboardDocument>;

// The comma-separated parts of a text, as reading it with getline(',') gives them: none for an empty text,
// no empty last part after a final comma.
std::vector<std::string> splitList(const std::string& text) {
    // "1,2,,3," gives "1", "2", "", "3": the comma after 3 leaves start at the end, so no empty
    // part follows. Spaces are kept as they are.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Tries the named colours first, then #RRGGBB or #RRGGBBAA, then three or four comma-separated
// numbers. Any other text, including a list of two or five parts, gives nullopt.
std::optional<Color> parseColor(const std::string& text) {
    // Most views name no colour at all: nothing to look up.
    if (text.empty()) return std::nullopt;
    static const std::map<std::string, Color> named = {
        {"white", Color::whiteColor()}, {"black", Color::blackColor()}, {"clear", Color::clearColor()},
        {"red", Color::redColor()},     {"blue", Color::blueColor()},   {"gray", Color::grayColor()},
        {"darkGray", Color::darkGrayColor()}, {"lightGray", Color::lightGrayColor()}};
    if (auto it = named.find(text); it != named.end()) return it->second;
    if (!text.empty() && text[0] == '#' && (text.size() == 7 || text.size() == 9)) {
        // Each pair of hex digits is read by strtol, and a pair it cannot read counts as 0. For
        // example, "#FF800080" gives rgb(255, 128, 0) with alpha 128/255, about 0.5.
        auto hex = [&](std::size_t at) { return static_cast<int>(std::strtol(text.substr(at, 2).c_str(), nullptr, 16)); };
        double alpha = text.size() == 9 ? hex(7) / 255.0 : 1.0;
        return Color::rgb(hex(1), hex(3), hex(5), alpha);
    }
    // atof reads text that is not a number as 0. "300,-5,abc" therefore becomes 300, -5 and 0,
    // which are clamped to rgb(255, 0, 0) with alpha 1.0.
    std::vector<double> parts;
    for (const std::string& part : splitList(text)) parts.push_back(std::atof(part.c_str()));
    // Components beyond their range (or not numbers) are held to it.
    auto within = [](double value, double high) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, high); };
    if (parts.size() == 3 || parts.size() == 4)
        return Color::rgb(static_cast<int>(within(parts[0], 255)), static_cast<int>(within(parts[1], 255)),
                          static_cast<int>(within(parts[2], 255)), parts.size() == 4 ? within(parts[3], 1) : 1.0);
    return std::nullopt;
}

// An empty or absent event gives nullopt, which the action wiring turns into the control's primary
// event. An unknown name throws while the file loads, not when the control is used.
std::optional<ControlEvent> parseEvent(const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (text == "touchUpInside") return ControlEvent::TouchUpInside;
    if (text == "valueChanged") return ControlEvent::ValueChanged;
    if (text == "editingChanged") return ControlEvent::EditingChanged;
    if (text == "editingDidEnd") return ControlEvent::EditingDidEnd;
    throw KitError("unknown control event \"" + text +
                   "\"; events: touchUpInside, valueChanged, editingChanged, editingDidEnd");
}

// Names not in the table are read as a number by atoi, so unreadable text gives 0, the same as the
// "0" the caller passes when the attribute is absent.
int parseKeyboard(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"default", KeyboardDefault},   {"ascii", KeyboardASCII},
        {"numbersAndPunctuation", KeyboardNumbersAndPunctuation},
        {"url", KeyboardURL},           {"numberPad", KeyboardNumberPad},
        {"phonePad", KeyboardPhonePad}, {"namePhonePad", KeyboardNamePhonePad},
        {"email", KeyboardEmail}};
    if (auto it = names.find(text); it != names.end()) return it->second;
    return std::atoi(text.c_str());
}

// Anything other than "center" or "right", including an absent attribute, is left-aligned.
TextAlignment parseAlignment(const std::string& text) {
    if (text == "center") return TextAlignment::Center;
    if (text == "right") return TextAlignment::Right;
    return TextAlignment::Left;
}

// One storyboard scene or nib being built: the objects that receive outlets and actions, and everything made.
struct Build {
    // Prefix for every error message from this build, for example storyboard "Main", scene
    // "login".
    std::string context;
    Doc doc;
    std::shared_ptr<Storyboard> storyboard;
    // Set only for storyboard scenes. Segues need it, and delegate="owner" prefers it over owner.
    ViewController* sceneController = nullptr;
    // The object that target="owner" sends outlets and actions to: the scene's controller in a
    // storyboard, the caller's owner in a nib, and null for prototype cells.
    Object* owner = nullptr;
    // Kept in the order the receivers were first met, which is the order finish connects them in.
    std::vector<std::pair<Object*, std::unique_ptr<Connections>>> targets;
    // Objects whose awakeFromNib runs after every receiver has been connected and checked.
    std::vector<std::shared_ptr<Object>> made;

    // The first request for a receiver creates its Connections. The class name used in its error
    // messages is taken from the view's className, otherwise the implementation's type name for a
    // controller, otherwise "object".
    Connections& connectionsFor(Object* target) {
        for (auto& [object, c] : targets)
            if (object == target) return *c;
        std::string className = "object";
        if (auto* v = dynamic_cast<View*>(target); v && !v->className.empty()) className = v->className;
        else if (auto* vc = dynamic_cast<ViewController*>(target)) className = typeid(*vc).name();
        targets.emplace_back(target, std::make_unique<Connections>(context, className));
        return *targets.back().second;
    }
    // Replaces any entry for the receiver with a fresh one under the given name. Callers run it
    // right after making the object and before building its children, so no recorded outlet is
    // lost.
    void setClassName(Object* target, const std::string& name) {
        for (auto& [object, c] : targets)
            if (object == target) {
                *c = Connections(context, name);
                return;
            }
        targets.emplace_back(target, std::make_unique<Connections>(context, name));
    }
    // Every connect and check runs before any awakeFromNib, so awakeFromNib sees the outlets
    // filled in. A failed check throws before any object is awoken.
    void finish() {
        for (auto& [object, c] : targets) {
            object->connect(*c);
            c->finish();
        }
        for (auto& object : made) object->awakeFromNib();
    }
};

template <class T>
std::shared_ptr<T> makeOf(const pugi::xml_node& node, Build& build, const char* kind) {
    std::string className = node.attribute("class").as_string();
    std::shared_ptr<T> view;
    if (className.empty()) {
        if constexpr (std::is_default_constructible_v<T>) view = std::make_shared<T>();
    } else {
        auto object = create(className);
        view = std::dynamic_pointer_cast<T>(object);
        if (!view) throw KitError(build.context + ": class " + className + " cannot be a " + kind);
        view->className = className;
    }
    return view;
}

// Only these elements become views. Prototypes, sections, headers, segues and bar items are read
// by the builders that expect them, and other elements are skipped.
bool isViewElement(const std::string& name) {
    static const std::set<std::string> kinds = {"view", "label", "button", "imageView", "textField", "textView",
                                                "switch", "segmentedControl", "searchBar", "tableView", "cell"};
    return kinds.count(name) > 0;
}

std::shared_ptr<View> buildView(const pugi::xml_node& node, Build& build, Object* target);

// Every attribute falls back to the view's current value, so an absent attribute keeps what the
// constructor or the class set. A frame must have exactly four comma-separated parts, as in
// "0,64,320,416"; any other count is ignored.
void applyCommon(View& view, const pugi::xml_node& node, Build& build, Object* target) {
    if (auto frame = node.attribute("frame")) {
        auto parts = splitList(frame.as_string());
        if (parts.size() == 4)
            view.setFrame({std::atof(parts[0].c_str()), std::atof(parts[1].c_str()), std::atof(parts[2].c_str()),
                           std::atof(parts[3].c_str())});
    }
    view.tag = node.attribute("tag").as_int(view.tag);
    view.hidden = node.attribute("hidden").as_bool(view.hidden);
    view.alpha = node.attribute("alpha").as_double(view.alpha);
    view.userInteractionEnabled = node.attribute("userInteractionEnabled").as_bool(view.userInteractionEnabled);
    view.clipsToBounds = node.attribute("clipsToBounds").as_bool(view.clipsToBounds);
    if (auto c = parseColor(node.attribute("backgroundColor").as_string())) view.backgroundColor = *c;
    if (auto c = parseColor(node.attribute("tintColor").as_string())) view.tintColor = *c;
    view.layer.cornerRadius = node.attribute("cornerRadius").as_double(view.layer.cornerRadius);
    view.layer.borderWidth = node.attribute("borderWidth").as_double(view.layer.borderWidth);
    if (auto c = parseColor(node.attribute("borderColor").as_string())) view.layer.borderColor = *c;
    // name only sets the display name. outlet overrides it and also registers the view with a
    // receiver.
    if (auto name = node.attribute("name")) view.outletName = name.as_string();
    if (auto outlet = node.attribute("outlet")) {
        view.outletName = outlet.as_string();
        // target="owner" goes to the build's owner when there is one; otherwise, like an outlet
        // without it, to the enclosing receiver. When both are null, the outlet throws.
        Object* to = std::string(node.attribute("target").as_string()) == "owner" && build.owner ? build.owner : target;
        if (!to)
            throw KitError(build.context + ": outlet \"" + std::string(outlet.as_string()) +
                           "\" has no object to belong to (give the enclosing cell or view a class, or a nib an owner)");
        build.connectionsFor(to).addOutlet(outlet.as_string(), view.shared());
    }
    // Action and segue attributes count only on controls; on other views they are ignored.
    if (auto* control = dynamic_cast<Control*>(&view)) {
        if (auto action = node.attribute("action")) {
            view.actionNames.push_back(action.as_string());
            Object* to =
                std::string(node.attribute("target").as_string()) == "owner" && build.owner ? build.owner : target;
            if (!to) throw KitError(build.context + ": action \"" + std::string(action.as_string()) + "\" has no target");
            // The event is parsed here, so an unknown event fails when the file loads.
            build.connectionsFor(to).addAction(action.as_string(), control, parseEvent(node.attribute("event").as_string()));
        }
        if (auto segue = node.attribute("segue")) {
            if (!build.sceneController) throw KitError(build.context + ": a segue outside a storyboard scene");
            // Weak, so a control inside the controller's own view does not keep that controller
            // alive. If the controller is gone by the time of the tap, the tap does nothing.
            std::weak_ptr<ViewController> source = build.sceneController->self<ViewController>();
            std::string id = segue.as_string();
            control->addTarget(ControlEvent::TouchUpInside, [source, id](View& sender, const Touch&) {
                if (auto controller = source.lock()) controller->performSegueWithIdentifier(id, &sender);
            });
        }
    }
}

// Only view elements become subviews, added in document order.
void buildChildren(View& parent, const pugi::xml_node& node, Build& build, Object* target) {
    for (auto child : node.children())
        if (isViewElement(child.name())) parent.addSubview(buildView(child, build, target));
}

template <class Delegate, class V>
void delegateToOwner(V& view, const pugi::xml_node& node, Build& build, Delegate*& slot) {
    // Only the value "owner" is understood. In a scene the owner is the controller; otherwise it
    // is the nib's owner. A null owner, or one that is not a Delegate, throws.
    if (std::string(node.attribute("delegate").as_string()) != "owner") return;
    Object* owner = build.sceneController ? static_cast<Object*>(build.sceneController) : build.owner;
    slot = dynamic_cast<Delegate*>(owner);
    if (!slot) throw KitError(build.context + ": the owner cannot be the delegate of " + view.kind() + " " + view.outletName);
}

// Cells are added to made whatever their class. Without a class, makeOf yields null unless
// TableViewCell is default-constructible, and the check below throws.
std::shared_ptr<TableViewCell> buildCell(const pugi::xml_node& node, Build& build, Object* target) {
    auto cell = makeOf<TableViewCell>(node, build, "cell");
    if (!cell) throw KitError(build.context + ": cell without a class");
    build.made.push_back(cell);
    if (auto id = node.attribute("reuseIdentifier")) cell->reuseIdentifier = id.as_string();
    if (auto h = node.attribute("height")) cell->storyboardHeight = h.as_double();
    if (auto text = node.attribute("text")) cell->textLabel().text = text.as_string();
    if (auto detail = node.attribute("detail")) cell->detailTextLabel().text = detail.as_string();
    std::string accessory = node.attribute("accessory").as_string();
    if (accessory == "disclosureIndicator") cell->accessoryType = CellAccessory::DisclosureIndicator;
    else if (accessory == "checkmark") cell->accessoryType = CellAccessory::Checkmark;
    if (std::string(node.attribute("selectionStyle").as_string()) == "none")
        cell->selectionStyle = CellSelectionStyle::None;
    // A cell's own class receives the outlets inside it, when it has one; otherwise they go on to the target.
    Object* inner = node.attribute("class") ? static_cast<Object*>(cell.get()) : target;
    if (node.attribute("class")) build.setClassName(cell.get(), node.attribute("class").as_string());
    applyCommon(*cell, node, build, target);
    buildChildren(cell->contentView(), node, build, inner);
    return cell;
}

// A table without a class is made at the main screen's size with the style from the file. A table
// with a class is made by makeOf.
std::shared_ptr<View> buildTable(const pugi::xml_node& node, Build& build, Object* target) {
    TableStyle style = std::string(node.attribute("style").as_string()) == "grouped" ? TableStyle::Grouped
                                                                                       : TableStyle::Plain;
    std::shared_ptr<TableView> table;
    if (node.attribute("class")) table = makeOf<TableView>(node, build, "table");
    else table = std::make_shared<TableView>(Application::shared().mainScreenBounds(), style);
    table->rowHeight = node.attribute("rowHeight").as_double(table->rowHeight);
    table->sectionHeaderHeight = node.attribute("sectionHeaderHeight").as_double(table->sectionHeaderHeight);
    table->sectionFooterHeight = node.attribute("sectionFooterHeight").as_double(table->sectionFooterHeight);
    if (std::string(node.attribute("separatorStyle").as_string()) == "none")
        table->separatorStyle = SeparatorStyle::None;
    applyCommon(*table, node, build, target);
    // delegate="owner" makes the owner both the delegate and the data source, and both casts must
    // succeed.
    if (std::string(node.attribute("delegate").as_string()) == "owner") {
        delegateToOwner(*table, node, build, table->delegate);
        delegateToOwner(*table, node, build, table->dataSource);
    }
    for (auto child : node.children()) {
        std::string name = child.name();
        // A prototype is built once here and thrown away, so an error in it shows at load. The
        // registered factory then rebuilds it from the same node for every new cell. With no
        // target or owner, an outlet in a prototype must belong to a classed cell or view inside
        // it, or it throws; a segue in it also throws.
        if (name == "prototype") {
            std::string id = child.attribute("id").as_string();
            if (id.empty()) throw KitError(build.context + ": a prototype cell without an id");
            // Checked now, so a broken prototype shows when the scene loads rather than at the first dequeue.
            Build check{build.context + ", prototype \"" + id + "\"", build.doc, build.storyboard, nullptr,
                        nullptr, {}, {}};
            buildCell(child, check, nullptr);
            check.finish();
            // The factory keeps the document alive, because the captured pugixml node points into
            // it.
            auto doc = build.doc;
            auto context = build.context;
            auto storyboard = build.storyboard;
            table->registerCell(id, [doc, child, context, storyboard, id]() {
                Build make{context + ", prototype \"" + id + "\"", doc, storyboard, nullptr, nullptr, {}, {}};
                auto cell = buildCell(child, make, nullptr);
                make.finish();
                // The registration id replaces any reuseIdentifier attribute in the file.
                cell->reuseIdentifier = id;
                return cell;
            });
        } else if (name == "section") {
            StaticSection section;
            if (auto t = child.attribute("header")) section.headerTitle = t.as_string();
            if (auto t = child.attribute("footer")) section.footerTitle = t.as_string();
            if (auto h = child.attribute("headerHeight")) section.headerHeight = h.as_double();
            if (auto h = child.attribute("footerHeight")) section.footerHeight = h.as_double();
            // Static cells are built at once with the table's target, so their outlets go to the
            // scene's receiver.
            for (auto cellNode : child.children("cell")) section.cells.push_back(buildCell(cellNode, build, target));
            table->staticSections.push_back(std::move(section));
        } else if (name == "header" || name == "footer") {
            // Only the first view element inside a header or footer is used.
            for (auto inner : child.children())
                if (isViewElement(inner.name())) {
                    auto view = buildView(inner, build, target);
                    (name == "header" ? table->tableHeaderView : table->tableFooterView) = view;
                    break;
                }
        } else if (isViewElement(name)) {
            table->addSubview(buildView(child, build, target));
        }
    }
    return table;
}

std::shared_ptr<View> buildView(const pugi::xml_node& node, Build& build, Object* target) {
    std::string kind = node.name();
    std::shared_ptr<View> made;
    // Tables and cells do their own class bookkeeping and apply their own common attributes, so
    // they return here directly.
    if (kind == "tableView") return buildTable(node, build, target);
    if (kind == "cell") return buildCell(node, build, target);
    if (kind == "view") {
        made = makeOf<View>(node, build, "view");
    } else if (kind == "label") {
        auto label = makeOf<Label>(node, build, "label");
        label->text = node.attribute("text").as_string();
        if (auto c = parseColor(node.attribute("textColor").as_string())) label->textColor = *c;
        // With no attributes a label is 17-point, not bold, left-aligned and one line.
        label->font = Font{node.attribute("fontSize").as_double(17), node.attribute("bold").as_bool(false)};
        label->textAlignment = parseAlignment(node.attribute("alignment").as_string());
        label->numberOfLines = node.attribute("lines").as_int(1);
        made = label;
    } else if (kind == "button") {
        std::shared_ptr<Button> button;
        // The type attribute counts only for a button without a class; a classed button comes from
        // makeOf.
        if (node.attribute("class")) button = makeOf<Button>(node, build, "button");
        else
            button = std::make_shared<Button>(std::string(node.attribute("type").as_string()) == "system"
                                                  ? ButtonType::System
                                                  : ButtonType::Custom);
        if (auto t = node.attribute("title")) button->setTitle(t.as_string());
        if (auto t = node.attribute("selectedTitle")) button->setTitle(t.as_string(), ControlState::Selected);
        if (auto c = parseColor(node.attribute("titleColor").as_string())) button->setTitleColor(*c);
        if (auto i = node.attribute("image")) button->setImage(Image::named(i.as_string()));
        if (auto i = node.attribute("selectedImage")) button->setImage(Image::named(i.as_string()), ControlState::Selected);
        if (auto i = node.attribute("backgroundImage")) button->setBackgroundImage(Image::named(i.as_string()));
        // Set on every button: enabled unless the file says otherwise, and not selected.
        button->setEnabled(node.attribute("enabled").as_bool(true));
        button->setSelected(node.attribute("selected").as_bool(false));
        made = button;
    } else if (kind == "imageView") {
        auto image = makeOf<ImageView>(node, build, "image view");
        if (auto i = node.attribute("image")) image->image = Image::named(i.as_string());
        image->describesPicture = node.attribute("describesPicture").as_bool(false);
        made = image;
    } else if (kind == "textField") {
        auto field = makeOf<TextField>(node, build, "text field");
        field->setText(node.attribute("text").as_string());
        field->placeholder = node.attribute("placeholder").as_string();
        field->keyboardType = parseKeyboard(node.attribute("keyboardType").as_string("0"));
        field->secureTextEntry = node.attribute("secure").as_bool(false);
        field->enabled = node.attribute("enabled").as_bool(true);
        if (std::string(node.attribute("clearButton").as_string()) == "whileEditing")
            field->clearButtonMode = ClearButtonMode::WhileEditing;
        field->font = Font{node.attribute("fontSize").as_double(17), false};
        delegateToOwner(*field, node, build, field->delegate);
        made = field;
    } else if (kind == "textView") {
        auto text = makeOf<TextView>(node, build, "text view");
        text->setText(node.attribute("text").as_string());
        text->editable = node.attribute("editable").as_bool(true);
        delegateToOwner(*text, node, build, text->delegate);
        made = text;
    } else if (kind == "switch") {
        auto toggle = makeOf<Switch>(node, build, "switch");
        toggle->setOn(node.attribute("on").as_bool(false));
        made = toggle;
    } else if (kind == "segmentedControl") {
        auto segments = makeOf<SegmentedControl>(node, build, "segmented control");
        segments->titles = splitList(node.attribute("segments").as_string());
        // -1 when the attribute is absent.
        segments->selectedSegmentIndex = node.attribute("selected").as_int(-1);
        made = segments;
    } else if (kind == "searchBar") {
        auto search = makeOf<SearchBar>(node, build, "search bar");
        search->setText(node.attribute("text").as_string());
        search->placeholder = node.attribute("placeholder").as_string();
        search->setShowsCancelButton(node.attribute("showsCancelButton").as_bool(false));
        delegateToOwner(*search, node, build, search->delegate);
        made = search;
    }
    // Reached when an element kind has no branch above.
    if (!made) throw KitError(build.context + ": cannot build <" + kind + ">");
    // The class is recorded before the children are built. Otherwise setClassName would reset the
    // receiver after the children had registered their outlets on it.
    if (!made->className.empty()) {
        build.made.push_back(made);
        build.setClassName(made.get(), made->className);
    }
    applyCommon(*made, node, build, target);
    // A view of its own class receives the outlets inside it.
    buildChildren(*made, node, build, made->className.empty() ? target : made.get());
    return made;
}

std::vector<std::string> sceneIds(const pugi::xml_document& xml) {
    std::vector<std::string> ids;
    // Scenes are listed in document order, and a scene without an id gives an empty string.
    for (auto scene : xml.child("storyboard").children("scene")) ids.push_back(scene.attribute("id").as_string());
    return ids;
}

// Parsed storyboards and nibs by path, with the identity of the file each was read from. A document is never
// changed once parsed: every instantiation and every prototype factory shares it.
struct CachedDocument {
    foundation::FileIdentity identity;
    Doc doc;
};

// Entries are kept for the life of the process, keyed by the path as given. Two spellings of one
// file are therefore parsed and cached separately.
std::map<std::filesystem::path, CachedDocument>& documentCache() {
    static std::map<std::filesystem::path, CachedDocument> cache;
    return cache;
}

// The most of a storyboard or nib file read: the largest shipped is well under a megabyte.
constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{16} << 20;

// A cached document is reused only while the file's identity matches. A file with a changed
// identity is read again and replaces its entry. When no identity can be taken, the file is read
// and parsed without caching.
Doc loadDocument(const std::filesystem::path& file, const std::string& what) {
    const auto identity = foundation::fileIdentity(file);
    auto& cache = documentCache();
    if (identity) {
        auto found = cache.find(file);
        if (found != cache.end() && found->second.identity == *identity) return found->second.doc;
    }
    auto doc = std::make_shared<detail::StoryboardDocument>();
    doc->file = file;
    // Read as every file is: a FIFO or a device named as a storyboard is refused, never waited on.
    const foundation::BoundedRead read = foundation::readFileWithin(file, kMaxDocumentBytes);
    // A failed, refused or over-limit read throws with the reader's own description of the
    // problem.
    if (read.outcome != foundation::BoundedRead::Outcome::Read) throw KitError(what + ": " + read.problem(file));
    auto result = doc->xml.load_buffer(read.bytes.data(), read.bytes.size());
    if (!result)
        throw KitError(what + " (" + file.string() + "): " + result.description() + " at offset " +
                       std::to_string(result.offset));
    if (identity) cache[file] = {*identity, doc};
    return doc;
}

std::shared_ptr<BarButtonItem> buildBarItem(const pugi::xml_node& node, Build& build, Object* target) {
    auto item = std::make_shared<BarButtonItem>();
    item->title = node.attribute("title").as_string();
    if (auto i = node.attribute("image")) item->image = Image::named(i.as_string());
    std::string system = node.attribute("system").as_string();
    // A system value other than these five leaves the item's default.
    if (system == "add") item->systemItem = BarButtonSystemItem::Add;
    else if (system == "done") item->systemItem = BarButtonSystemItem::Done;
    else if (system == "cancel") item->systemItem = BarButtonSystemItem::Cancel;
    else if (system == "save") item->systemItem = BarButtonSystemItem::Save;
    else if (system == "edit") item->systemItem = BarButtonSystemItem::Edit;
    if (std::string(node.attribute("style").as_string()) == "done") item->style = BarButtonStyle::Done;
    // Bar items go through the same common attributes, so they can carry outlets and actions for
    // the scene's controller.
    applyCommon(*item, node, build, target);
    return item;
}

} // namespace

// ---- Storyboard -------------------------------------------------------------------------------------------

Storyboard::~Storyboard() = default;

// The name given here replaces the file stem that fromFile set. A storyboard in a subdirectory,
// such as "screens/Login", keeps that full name in its messages.
std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    auto path = Bundle::main().pathForResource(name, "storyboard");
    if (!path)
        throw KitError("storyboard \"" + name + "\" not found in " + Bundle::main().root().string() +
                       "; storyboards there: " + detail::joinNames(Bundle::main().resourcesOfType("storyboard")));
    auto storyboard = fromFile(*path);
    storyboard->m_name = name;
    return storyboard;
}

std::shared_ptr<Storyboard> Storyboard::fromFile(const std::filesystem::path& file) {
    assertMainThread("Storyboard");
    // Every Storyboard is made in a shared_ptr, which instantiation needs for shared_from_this.
    // Each call gives a new Storyboard, even when the parsed document comes from the cache.
    std::shared_ptr<Storyboard> storyboard(new Storyboard());
    storyboard->m_name = file.stem().string();
    auto doc = loadDocument(file, "storyboard \"" + storyboard->m_name + "\"");
    if (!doc->xml.child("storyboard"))
        throw KitError("storyboard \"" + storyboard->m_name + "\" has no <storyboard> element");
    storyboard->m_doc = std::move(doc);
    return storyboard;
}

std::vector<std::string> Storyboard::sceneIdentifiers() const { return sceneIds(m_doc->xml); }

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // The initial scene is named by an attribute on the storyboard element, not by a flag on a
    // scene.
    std::string initial = m_doc->xml.child("storyboard").attribute("initial").as_string();
    if (initial.empty())
        throw KitError("storyboard \"" + m_name + "\" has no initial scene; scenes: " +
                       detail::joinNames(sceneIdentifiers()));
    return instantiateViewControllerWithIdentifier(initial);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    assertMainThread("instantiateViewControllerWithIdentifier");
    auto scene = m_doc->xml.child("storyboard").find_child_by_attribute("scene", "id", identifier.c_str());
    if (!scene)
        throw KitError("storyboard \"" + m_name + "\" has no scene \"" + identifier +
                       "\"; scenes: " + detail::joinNames(sceneIdentifiers()));
    std::string context = "storyboard \"" + m_name + "\", scene \"" + identifier + "\"";
    std::string className = scene.attribute("class").as_string();
    // A class attribute wins over the kinds below. Otherwise navigation is tried before tabs. A
    // scene with both a root and tab children becomes a navigation controller, and that scene
    // later throws the tab bar error.
    bool isNavigation = scene.attribute("root") || std::string(scene.attribute("kind").as_string()) == "navigation";
    bool isTabs = scene.child("tab") || std::string(scene.attribute("kind").as_string()) == "tabBar";
    bool isTable = std::string(scene.attribute("kind").as_string()) == "table";

    std::shared_ptr<ViewController> controller;
    if (!className.empty()) {
        controller = std::dynamic_pointer_cast<ViewController>(create(className));
        if (!controller) throw KitError(context + ": class " + className + " is not a view controller");
    } else if (isNavigation) {
        controller = std::make_shared<NavigationController>();
        className = "NavigationController";
    } else if (isTabs) {
        controller = std::make_shared<TabBarController>();
        className = "TabBarController";
    } else if (isTable) {
        controller = std::make_shared<TableViewController>();
        className = "TableViewController";
    } else {
        controller = std::make_shared<ViewController>();
        className = "ViewController";
    }
    controller->setStoryboard(shared_from_this());
    controller->sceneIdentifier = identifier;
    if (auto title = scene.attribute("title")) controller->setTitle(title.as_string());

    // In a scene, the owner and the default target are both the controller, so target="owner"
    // changes nothing here.
    Build build{context, nullptr, shared_from_this(), controller.get(), controller.get(), {}, {}};
    // Prototype factories outlive this call: they share the parsed file, which nothing changes.
    build.doc = m_doc;
    build.setClassName(controller.get(), className);

    if (auto item = scene.child("navigationItem")) {
        auto& navItem = controller->navigationItem();
        if (auto t = item.attribute("title")) navItem.title = t.as_string();
        if (auto t = item.attribute("backTitle")) navItem.backButtonTitle = t.as_string();
        navItem.hidesBackButton = item.attribute("hidesBackButton").as_bool(false);
        // Items with side="left" go left; items with any other value, or none, go right, in
        // document order.
        std::vector<std::shared_ptr<BarButtonItem>> left, right;
        for (auto barItem : item.children("barButtonItem")) {
            auto made = buildBarItem(barItem, build, controller.get());
            (std::string(barItem.attribute("side").as_string()) == "left" ? left : right).push_back(made);
        }
        navItem.setLeftBarButtonItems(left);
        navItem.setRightBarButtonItems(right);
    }
    if (auto tab = scene.child("tabBarItem")) {
        controller->tabBarItem.title = tab.attribute("title").as_string();
        if (auto i = tab.attribute("image")) controller->tabBarItem.image = Image::named(i.as_string());
    }

    std::shared_ptr<View> root;
    // Only the first view element becomes the root.
    for (auto child : scene.children())
        if (isViewElement(child.name())) {
            root = buildView(child, build, controller.get());
            break;
        }
    if (root) {
        // The root takes the main screen's bounds, replacing any frame from the file.
        root->setFrame(Application::shared().mainScreenBounds());
        // This also holds for a class that derives from TableViewController: its root must be a
        // tableView. A scene with no view element leaves the controller's view to the controller.
        if (auto* tableController = dynamic_cast<TableViewController*>(controller.get())) {
            auto table = std::dynamic_pointer_cast<TableView>(root);
            if (!table) throw KitError(context + ": a table view controller's scene must hold a <tableView>");
            tableController->setTableView(table);
        } else {
            controller->setView(root);
        }
    }
    // The scene's own outlets are connected and awoken before its navigation root or its tabs are
    // instantiated, and each of those runs a Build of its own.
    build.finish();

    if (auto* nav = dynamic_cast<NavigationController*>(controller.get())) {
        if (auto rootId = scene.attribute("root")) nav->setViewControllers({instantiateViewControllerWithIdentifier(rootId.as_string())});
        // barHidden is applied to every navigation controller, with or without a root.
        nav->setNavigationBarHidden(scene.attribute("barHidden").as_bool(false));
    } else if (isNavigation) {
        throw KitError(context + ": class " + className + " is not a navigation controller");
    }
    if (auto* tabs = dynamic_cast<TabBarController*>(controller.get())) {
        std::vector<std::shared_ptr<ViewController>> children;
        for (auto tab : scene.children("tab")) children.push_back(instantiateViewControllerWithIdentifier(tab.attribute("scene").as_string()));
        // With no tab elements, the controller keeps the children it already had. selected is
        // applied in either case.
        if (!children.empty()) tabs->setViewControllers(children);
        if (auto selected = scene.attribute("selected")) tabs->setSelectedIndex(selected.as_int());
    } else if (isTabs) {
        throw KitError(context + ": class " + className + " is not a tab bar controller");
    }
    return controller;
}

void Storyboard::performSegue(ViewController& source, const std::string& identifier, View* sender) {
    // The source's segues are looked up in the scene the source was made from. A controller made
    // without a scene has none, and the lookup throws.
    auto scene = m_doc->xml.child("storyboard").find_child_by_attribute("scene", "id", source.sceneIdentifier.c_str());
    pugi::xml_node segue;
    std::vector<std::string> known;
    if (scene)
        for (auto s : scene.children("segue")) {
            known.push_back(s.attribute("id").as_string());
            if (identifier == s.attribute("id").as_string()) segue = s;
        }
    if (!segue)
        throw KitError("storyboard \"" + m_name + "\", scene \"" + source.sceneIdentifier + "\" has no segue \"" +
                       identifier + "\"; segues: " + detail::joinNames(known));
    // A new destination is instantiated for each segue. prepareForSegue runs before it is shown,
    // so the source can configure it.
    auto destination = instantiateViewControllerWithIdentifier(segue.attribute("destination").as_string());
    Segue info{identifier, &source, destination, sender};
    source.prepareForSegue(info);
    // A segue without a kind pushes. Any kind other than present or modal also pushes.
    std::string kind = segue.attribute("kind").as_string("push");
    if (kind == "present" || kind == "modal") {
        source.presentViewController(destination, true);
    } else {
        // A navigation controller pushes onto itself; any other source pushes onto its navigation
        // controller. With neither, this throws after prepareForSegue has already run.
        NavigationController* nav = dynamic_cast<NavigationController*>(&source);
        if (!nav) nav = source.navigationController();
        if (!nav) throw KitError("segue \"" + identifier + "\" pushes, but its screen is in no navigation controller");
        nav->pushViewController(destination, true);
    }
}

// ---- nibs -------------------------------------------------------------------------------------------------

namespace nib {

std::vector<std::shared_ptr<Object>> load(const std::string& name, Object* owner) {
    assertMainThread("nib::load");
    auto path = Bundle::main().pathForResource(name, "nib");
    if (!path)
        throw KitError("nib \"" + name + "\" not found in " + Bundle::main().root().string() +
                       "; nibs there: " + detail::joinNames(Bundle::main().resourcesOfType("nib")));
    auto doc = loadDocument(*path, "nib \"" + name + "\"");
    auto root = doc->xml.child("nib");
    if (!root) throw KitError("nib \"" + name + "\" has no <nib> element");
    // A nib build has no storyboard or scene controller, so a segue in a nib throws, and
    // delegate="owner" refers to the owner passed in.
    Build build{"nib \"" + name + "\"", doc, nullptr, nullptr, owner, {}, {}};
    // The owner's Connections is created up front, so finish connects and checks the owner even
    // when no element in the nib names it.
    if (owner) build.connectionsFor(owner);
    std::vector<std::shared_ptr<Object>> objects;
    for (auto child : root.children()) {
        if (!isViewElement(child.name())) continue;
        // Outlets inside a top-level object of its own class go to it; the others go to the owner.
        objects.push_back(buildView(child, build, owner));
    }
    build.finish();
    // Top-level views are returned in document order. Non-view elements at the top level are
    // skipped.
    return objects;
}

} // namespace nib

} // namespace kit
