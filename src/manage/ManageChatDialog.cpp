#include "manage/ManageChatDialog.h"

void ManageChatDialog::snapshot(QWidget *, const QString &, const QString &, int) { }
