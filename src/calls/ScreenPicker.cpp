#include "calls/ScreenPicker.h"

void ScreenPicker::ask(QWidget *, std::function<void(bool, qint64)>) { }
