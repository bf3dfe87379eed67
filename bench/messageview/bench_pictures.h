#pragma once
// The figures of pictures in the message view (bench_pictures.cpp).

class MessageView;
class TestService;

// Prints what arriving pictures and a paint of a screen of pictures cost.
void pictureFigures(TestService &service);
// Only the paint, rounds times, for callgrind; 0 on success.
int pictureCallgrind(TestService &service, int rounds);
void paintScreenOfPictures(MessageView &view, int rounds);
