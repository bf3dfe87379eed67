#pragma once
// The cost of the pointer over the message view (bench_pointer.cpp).

class MessageView;

// Prints what one mouse move costs over the bound view (the whole event, and
// its parts: the row lookup, the hit test and the text position), and how
// many repaints 100 moves over plain text cause.
void pointerFigures(MessageView &view);
