// A Yes/No question box over a widget, for the questions before a
// destructive action. Its text often holds outside text (a chat's title),
// so it is shown as written, never as markup.
#pragma once

#include <QString>

class QWidget;

namespace question {

// True only when the user answered Yes. Should the parent go while the
// question is open, the box goes with it and the answer counts as No.
bool yesNo(QWidget *parent, const QString &title, const QString &text);

} // namespace question
