/*
 * Registers ten screen and cell classes with KIT_REGISTER_CLASS so that storyboards and nibs can
 * create them by name. It must run before any of those scenes or cells is loaded.
 */
#include "exam/ExamServiceClasses.h"

#include "exam/ClassMoreController.h"
#include "exam/ClasscCell.h"
#include "exam/OpenClassCell.h"
#include "exam/OpenClassController.h"
#include "exam/ScoreCell.h"
#include "exam/ScoreViewController.h"
#include "exam/TimesPlanCell.h"
#include "exam/TimesPlanViewController.h"
#include "exam/ZySearchCell.h"
#include "exam/zykcapViewController.h"
#include "kit/Object.h"

void registerExamServiceClasses() {
    KIT_REGISTER_CLASS(TimesPlanViewController);
    KIT_REGISTER_CLASS(TimesPlanCell);
    KIT_REGISTER_CLASS(ScoreViewController);
    KIT_REGISTER_CLASS(ScoreCell);
    KIT_REGISTER_CLASS(zykcapViewController);
    KIT_REGISTER_CLASS(ZySearchCell);
    KIT_REGISTER_CLASS(ClassMoreController);
    KIT_REGISTER_CLASS(ClasscCell);
    KIT_REGISTER_CLASS(OpenClassController);
    KIT_REGISTER_CLASS(OpenClassCell);
}
