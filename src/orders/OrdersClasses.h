#pragma once

// Registers the order list and its cells with the storyboard and nib loader.
void registerOrdersClasses();
