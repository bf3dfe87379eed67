#include "look/Question.h"

#include <QMessageBox>
#include <QPointer>

namespace question {

bool yesNo(QWidget *parent, const QString &title, const QString &text)
{
    // On the heap, owned by the parent: the parent may go during exec().
    QPointer<QMessageBox> box
        = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setTextFormat(Qt::PlainText);
    const int answer = box->exec();
    if (!box)
        return false;
    delete box.data();
    return answer == QMessageBox::Yes;
}

} // namespace question
