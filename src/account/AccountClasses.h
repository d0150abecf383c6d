#pragma once

// Registers the account menu, the settings menu and the account screens (registration, password recovery,
// password change, binding) with the kit, under the names the storyboards use.
void registerAccountClasses();
