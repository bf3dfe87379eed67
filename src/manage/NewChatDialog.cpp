#include "manage/NewChatDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NewChatDialog::NewChatDialog(Kind k, QWidget *parent)
    : QDialog(parent)
    , kind(k)
{
    setWindowTitle(k == Channel ? QStringLiteral("Новый канал") : QStringLiteral("Новая группа"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(k == Channel ? QStringLiteral("Создание каналов пока недоступно.")
                                         : QStringLiteral("Создание групп пока недоступно."),
        this);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}
