#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit {

class Connections;

// The kit throws this for programming errors only: a missing storyboard, scene, class, outlet or action, a
// prototype cell nobody registered, a kit call off the main thread.
class KitError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Throws KitError unless called on the main thread of foundation::RunLoop.
void assertMainThread(const char* what);

// The common base of everything a storyboard or nib can create (views, cells, controllers). It stands in for
// the phone's runtime reflection: each class binds the outlets and actions the files name in connect().
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // Called by the storyboard/nib loader with the outlets and actions the file names for this object. A class
    // calls its base's connect() first, then claims its own names (see Connections).
    virtual void connect(Connections&) {}
    // Called once every object of the scene or nib is built and connected.
    virtual void awakeFromNib() {}

    // This object as another of its bases (a screen as its alert delegate); objects are always shared.
    template <class T>
    std::shared_ptr<T> self() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return self<T>();
    }
};

using Factory = std::function<std::shared_ptr<Object>()>;

// The class registry: one line per class, e.g. kit::registerClass<LoginViewController>("LoginViewController").
// Registration is explicit (called from the application's start-up or a test), because a static library drops
// object files nothing refers to, and self-registering statics in them would never run.
void registerFactory(const std::string& className, Factory factory);
bool isRegistered(const std::string& className);
std::shared_ptr<Object> create(const std::string& className);  // KitError naming the class and what exists
std::vector<std::string> registeredClasses();

template <class T>
void registerClass(const std::string& className) {
    registerFactory(className, [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
}

#define KIT_REGISTER_CLASS(Type) ::kit::registerClass<Type>(#Type)

} // namespace kit
