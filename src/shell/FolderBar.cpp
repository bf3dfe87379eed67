#include "shell/FolderBar.h"

FolderBar::FolderBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}
