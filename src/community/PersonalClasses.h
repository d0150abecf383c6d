#pragma once

// Registers the signed-in user's own screens and cells (messages, favourites, feedback) by the class names
// storyboard "Activity" and the nibs "MessageCell", "MessageListCell" and "CollectionCell" use.
void registerPersonalClasses();
