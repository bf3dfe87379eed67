#pragma once
// The figures of reaction bursts in the message view (bench_bursts.cpp).

// Prints the time of the paint pass in which 20 VIP reaction chips come into
// view at once beside one with 20 plain chips, and how often that pass wrote
// the played keys to the settings.
void burstFigures();

// For callgrind: `rounds` such passes of each kind (see callgrind_bursts.sh).
int burstCallgrind(int rounds);
