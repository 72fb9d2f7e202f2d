#pragma once
// Sizes, points and areas of windows and screens, in the pixels of the system that hands them
// over (logical pixels on Linux, physical ones on Windows).

namespace nurvo::window {

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle on the screen: its top-left corner and its size.
struct Area {
    Point at;
    Size size;
};

}  // namespace nurvo::window
