#pragma once

#include "orders/SubjectList.h"

// The order form hands the subject picker the list a slot may take (shared, not copied).
class subjectdelegate {
public:
    virtual ~subjectdelegate() = default;
    virtual void subject(SubjectList list) = 0;
};
