#pragma once

#include "kit/TableView.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kit {

// The resources beside the executable (storyboards, nibs, images). Tests point it at their fixtures.
class Bundle {
public:
    static Bundle& main();
    // The folder: set explicitly, else "resources" beside the executable, else the source tree's resources.
    std::filesystem::path root() const;
    void setRoot(std::filesystem::path root);
    // <root>/<name>.<type> when the file exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;
    std::vector<std::string> resourcesOfType(const std::string& type) const;

private:
    std::filesystem::path m_root;
};

// What a storyboard or nib names for one object: its outlets (name -> object) and actions (name -> the
// controls that send it). The object's connect() claims them:
//
//   void LoginViewController::connect(kit::Connections& c) {
//       ViewController::connect(c);
//       c.outlet("uidTextField", uidTextField);              // std::shared_ptr<kit::TextField>
//       c.action("login:", [this](kit::View& sender) { login(sender); });
//   }
//
// After connect(), a name the file gives that the class did not claim is an error naming it and listing what
// the class claims. A name the class claims that the file does not give leaves the member empty.
class Connections {
public:
    Connections(std::string context, std::string className);

    template <class T>
    void outlet(const std::string& name, std::shared_ptr<T>& slot) {
        m_claimedOutlets.push_back(name);
        auto it = m_outlets.find(name);
        if (it == m_outlets.end()) return;
        auto typed = std::dynamic_pointer_cast<T>(it->second);
        if (!typed) wrongType(name);
        slot = typed;
        it->second = nullptr;
        m_bound.insert(name);
    }
    template <class T>
    void outlet(const std::string& name, std::weak_ptr<T>& slot) {
        std::shared_ptr<T> strong;
        outlet(name, strong);
        if (strong) slot = strong;
    }
    void action(const std::string& name, std::function<void(View& sender, const Touch& touch)> handler);
    void action(const std::string& name, std::function<void(View& sender)> handler);
    void action(const std::string& name, std::function<void()> handler);

    // Loader side.
    void addOutlet(const std::string& name, std::shared_ptr<Object> object);
    void addAction(const std::string& name, Control* control, std::optional<ControlEvent> event);
    // Throws KitError naming what the file gives that the class left unclaimed.
    void finish();
    const std::string& context() const { return m_context; }

private:
    [[noreturn]] void wrongType(const std::string& name) const;
    std::string m_context;
    std::string m_className;
    std::map<std::string, std::shared_ptr<Object>> m_outlets;
    std::set<std::string> m_bound;
    struct ActionSite {
        Control* control;
        std::optional<ControlEvent> event;
    };
    std::map<std::string, std::vector<ActionSite>> m_actions;
    std::set<std::string> m_boundActions;
    std::vector<std::string> m_claimedOutlets;
    std::vector<std::string> m_claimedActions;
};

namespace detail {
struct StoryboardDocument;
}

// A storyboard file: scenes with identifiers, the controller class of each, its view tree, segues. Each file
// is read and parsed once and shared by every instantiation (and read again only when it changes on disk). A missing file, scene, class, outlet or action throws KitError naming
// it and listing what exists.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    static std::shared_ptr<Storyboard> named(const std::string& name);
    static std::shared_ptr<Storyboard> fromFile(const std::filesystem::path& file);

    const std::string& name() const { return m_name; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier) {
        auto made = std::dynamic_pointer_cast<T>(instantiateViewControllerWithIdentifier(identifier));
        if (!made) throw KitError("scene \"" + identifier + "\" of storyboard \"" + m_name + "\" is of another class");
        return made;
    }
    std::vector<std::string> sceneIdentifiers() const;

    // The segue of a scene: builds the destination, calls prepareForSegue on the source, then pushes (the
    // source's navigation controller) or presents it.
    void performSegue(ViewController& source, const std::string& identifier, View* sender);

    ~Storyboard();

private:
    Storyboard() = default;
    std::string m_name;
    std::shared_ptr<detail::StoryboardDocument> m_doc;
};

// A nib: top-level objects (cells, views) with outlets and actions bound to the objects themselves or to the
// owner (attribute target="owner").
namespace nib {
std::vector<std::shared_ptr<Object>> load(const std::string& name, Object* owner);
// The first / last top-level object of a kind.
template <class T>
std::shared_ptr<T> loadFirst(const std::string& name, Object* owner) {
    for (auto& o : load(name, owner))
        if (auto t = std::dynamic_pointer_cast<T>(o)) return t;
    throw KitError("nib \"" + name + "\" has no top-level object of the wanted class");
}
template <class T>
std::shared_ptr<T> loadLast(const std::string& name, Object* owner) {
    auto all = load(name, owner);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (auto t = std::dynamic_pointer_cast<T>(*it)) return t;
    throw KitError("nib \"" + name + "\" has no top-level object of the wanted class");
}
} // namespace nib

} // namespace kit
