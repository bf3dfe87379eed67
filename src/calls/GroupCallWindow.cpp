#include "calls/GroupCallWindow.h"

#include "calls/GroupCall.h"

void GroupCallWindow::install() { GroupCall::get(); }
