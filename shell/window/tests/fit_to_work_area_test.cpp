// Where the window opens on screens of many sizes, with and without panels.

#include "shell/window/fit_to_work_area.h"

#include <gtest/gtest.h>

#include <string>

namespace nurvo::window {
namespace {

constexpr Size part_size{1440, 900};
constexpr Size minimum{960, 640};

struct Case {
    std::string name;
    std::optional<Area> work_area;
    Size size;
    std::optional<Point> at;
};

TEST(FitToWorkArea, ThePartsSizeWhereItFitsElseTheWorkAreaCentred) {
    const Case cases[] = {
        {"1920x1080 with a 40 px taskbar", Area{{0, 0}, {1920, 1040}}, part_size, std::nullopt},
        {"exactly the size", Area{{0, 0}, {1440, 900}}, part_size, std::nullopt},
        {"1280x720 with a 24 px panel on top",
         Area{{0, 24}, {1280, 696}},
         {1280, 696},
         Point{0, 24}},
        {"1280x720 with a 30 px panel at the bottom",
         Area{{0, 0}, {1280, 690}},
         {1280, 690},
         Point{0, 0}},
        {"1366x768 with a 40 px taskbar", Area{{0, 0}, {1366, 728}}, {1366, 728}, Point{0, 0}},
        {"one pixel too narrow", Area{{0, 0}, {1439, 1000}}, {1439, 900}, Point{0, 50}},
        {"one pixel too low", Area{{0, 0}, {1600, 899}}, {1440, 899}, Point{80, 0}},
        {"a taskbar on the left of a second monitor",
         Area{{1980, 0}, {1300, 1024}},
         {1300, 900},
         Point{1980, 62}},
        {"a monitor left of the primary",
         Area{{-1280, 100}, {1280, 800}},
         {1280, 800},
         Point{-1280, 100}},
        {"smaller than the minimum: the minimum, top-left in the area", Area{{0, 24}, {800, 576}},
         minimum, Point{0, 24}},
        {"narrower than the minimum only", Area{{10, 0}, {900, 700}}, {960, 700}, Point{10, 0}},
        {"no work area known", std::nullopt, part_size, std::nullopt},
        {"an empty work area", Area{{0, 0}, {0, 0}}, part_size, std::nullopt},
    };
    for (const Case& c : cases) {
        const Opening opening = fit_to_work_area(part_size, minimum, c.work_area);
        EXPECT_EQ(opening.size.width, c.size.width) << c.name;
        EXPECT_EQ(opening.size.height, c.size.height) << c.name;
        ASSERT_EQ(opening.at.has_value(), c.at.has_value()) << c.name;
        if (c.at) {
            EXPECT_EQ(opening.at->x, c.at->x) << c.name;
            EXPECT_EQ(opening.at->y, c.at->y) << c.name;
        }
    }
}

struct PanelCase {
    std::string name;
    Area work_area;
    Area panel;
    Area left;
};

TEST(LeavePanelFree, APanelAlongAnEdgeTakesItsStrip) {
    const Area monitor{{0, 0}, {1280, 720}};
    const Area whole = monitor;
    const PanelCase cases[] = {
        {"a tray in the top right corner, 33x32",
         whole,
         {{1247, 0}, {33, 32}},
         {{0, 32}, {1280, 688}}},
        {"a tray just started in the top right corner, 18x32",
         whole,
         {{1262, 0}, {18, 32}},
         {{0, 32}, {1280, 688}}},
        {"a panel across the top", whole, {{0, 0}, {1280, 24}}, {{0, 24}, {1280, 696}}},
        {"a panel across the bottom", whole, {{0, 680}, {1280, 40}}, {{0, 0}, {1280, 680}}},
        {"a dock on the left", whole, {{0, 100}, {48, 500}}, {{48, 0}, {1232, 720}}},
        {"a dock on the right", whole, {{1232, 0}, {48, 720}}, {{0, 0}, {1232, 720}}},
        {"a floating window away from the edges", whole, {{400, 300}, {200, 40}}, whole},
        {"a window at the top, half the monitor deep", whole, {{0, 0}, {600, 360}}, whole},
        {"a panel the window manager already left out",
         {{0, 32}, {1280, 688}},
         {{1247, 0}, {33, 32}},
         {{0, 32}, {1280, 688}}},
        {"a panel on another monitor", whole, {{1280, 0}, {1920, 30}}, whole},
        {"a window over the whole monitor", whole, {{0, 0}, {1280, 720}}, whole},
    };
    for (const PanelCase& c : cases) {
        const Area left = leave_panel_free(c.work_area, monitor, c.panel);
        EXPECT_EQ(left.at.x, c.left.at.x) << c.name;
        EXPECT_EQ(left.at.y, c.left.at.y) << c.name;
        EXPECT_EQ(left.size.width, c.left.size.width) << c.name;
        EXPECT_EQ(left.size.height, c.left.size.height) << c.name;
    }
}

}  // namespace
}  // namespace nurvo::window
