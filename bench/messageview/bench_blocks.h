#pragma once
// The figures of polls and read-aloud in the message view (bench_blocks.cpp).

class TestHub;
class TestService;

// Prints which rows a vote arriving over the hub and a read-aloud start and
// stop lay out again in a 5,000-message chat with 100 polls.
void blockFigures(TestService &service, TestHub &hub);
