#include "calls/CallWindow.h"

#include "calls/Calls.h"

void CallWindow::install() { Calls::get(); }
