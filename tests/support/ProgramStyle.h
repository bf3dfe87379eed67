#pragma once
// The program's own widget style, for tests that look at what it draws
// (tick boxes, sliders); the test harness otherwise runs Qt's default.

#include "look/AppStyle.h"

#include <QApplication>

inline void useProgramStyle()
{
    if (!dynamic_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}
