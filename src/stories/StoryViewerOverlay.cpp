// The overlays over the viewer's card: comment bubbles, the comments sheet,
// the viewers list and the own-story menu. Each pauses playback while open.
// So far only the bookkeeping of the shown publication is here: no bubbles
// are loaded, and the sheet, the list and the menu do not open yet.

#include "stories/StoryViewer.h"

void StoryViewer::askOverlay(const story::Story &story)
{
    const QString key = story.key();
    if (key == bubbleKey)
        return;
    bubbleKey = key;
    bubbles.clear();
    expandedBubble.clear();
    bubbleAreas.clear();
}

void StoryViewer::drawOverlay(QPainter &, const QRectF &, const story::Story &) { }

void StoryViewer::openComments() { }

void StoryViewer::openViewers() { }

void StoryViewer::drawViewers(QPainter &, const QRectF &) { }

void StoryViewer::ownMenu() { }
