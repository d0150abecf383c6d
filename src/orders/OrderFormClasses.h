#pragma once

// Registers the order form, the subject picker and its cell by the class names storyboards "Main" and
// "OrderBody" use.
void registerOrderFormClasses();
