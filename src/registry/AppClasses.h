#pragma once

#include <memory>

class AppDelegate;

// The composition root: the one place that knows every screen family. Registers every application class the
// storyboards name, so that scenes can be built by class name; a new screen family adds its line in
// AppClasses.cpp.
void registerApplicationClasses();

// Registers the application's classes, installs a new delegate on the shared application and launches it.
// The shell (and every test that runs the whole application) starts it this way.
std::shared_ptr<AppDelegate> launchApplication();
