#pragma once

// The news screens' classes, for the storyboards that name them.
void registerNewsClasses();
