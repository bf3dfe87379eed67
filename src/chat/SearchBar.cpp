#include "chat/SearchBar.h"

SearchBar::SearchBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

void SearchBar::begin(const QString &id) { chatId = id; }

void SearchBar::step(int) {}
