#pragma once

// Registers the seat screens and cells by the class names storyboard "Activity" and the nib "SeatCell" use.
void registerSeatClasses();
