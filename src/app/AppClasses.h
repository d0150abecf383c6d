#pragma once

// Registers every application class the storyboards name, so that scenes can be built by class name.
// Screens of later parts of the application add their line in AppClasses.cpp.
void registerApplicationClasses();
