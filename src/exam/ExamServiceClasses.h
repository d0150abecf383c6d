#pragma once

// Registers the classes the storyboards and nibs of the plan calendar, the score history, the major search
// with its course list and the open-course search name.
void registerExamServiceClasses();
