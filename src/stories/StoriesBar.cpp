#include "stories/StoriesBar.h"

StoriesBar::StoriesBar(QWidget *parent)
    : QWidget(parent)
{
    hide();
}
