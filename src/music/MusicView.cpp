#include "music/MusicView.h"

MusicView::MusicView(QWidget *parent)
    : QWidget(parent)
{
}

void MusicView::openComposer(const QString &) { }

void MusicView::showHome() { }
