#pragma once

// Registers the activity screens (list, pages, detail page, join form, add form) with the storyboard loader.
void registerActivityClasses();
